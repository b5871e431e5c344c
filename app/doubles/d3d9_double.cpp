// Test double of the Direct3D 9 runtime: D3D_DOUBLE_ADAPTERS lists the vendor
// identifiers of its adapters ("4098,4318"; "x" for an adapter that cannot be
// identified); D3D_DOUBLE_NULL=1 makes Direct3DCreate9 fail. Built also
// importing from a dependency double, which Direct3DCreate9 names in a
// "d3d9 double: dependency=..." line.
#include <windows.h>
#include <d3d9.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The whole value of an environment variable, or empty when it is unset or needs 256 or more
// characters.
std::string Setting(const char* name) {
  char value[256] = {};
  const DWORD length = GetEnvironmentVariableA(name, value, sizeof(value));
  return length < sizeof(value) ? std::string(value, length) : std::string();
}

class DoubleD3D final : public IDirect3D9 {
 public:
  // Parses the comma-separated list once: "4098,x" gives vendors {4098, -1}, and an empty or unset
  // list gives no adapters. Every item other than "x" goes through std::stoi.
  DoubleD3D() {
    std::istringstream list(Setting("D3D_DOUBLE_ADAPTERS"));
    for (std::string item; std::getline(list, item, ',');) {
      vendors_.push_back(item == "x" ? -1 : std::stoi(item));
    }
  }

  // Every interface request fails with E_NOINTERFACE, IUnknown included.
  HRESULT WINAPI QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG WINAPI AddRef() override { return ++references_; }
  // Deletes itself when the count reaches zero and says so in a debugger line, so the test can see
  // that the caller released its reference.
  ULONG WINAPI Release() override {
    const ULONG left = --references_;
    if (left == 0) {
      OutputDebugStringA("d3d9 double: released\n");
      delete this;
    }
    return left;
  }
  HRESULT WINAPI RegisterSoftwareDevice(void*) override { return E_NOTIMPL; }
  UINT WINAPI GetAdapterCount() override { return static_cast<UINT>(vendors_.size()); }
  HRESULT WINAPI GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* identifier) override {
    // An index past the list, or an "x" entry, fails with D3DERR_INVALIDCALL; this is how the
    // double presents an adapter that cannot be identified.
    if (adapter >= vendors_.size() || vendors_[adapter] < 0) return D3DERR_INVALIDCALL;
    identifier->VendorId = static_cast<DWORD>(vendors_[adapter]);
    // snprintf cuts each text to its field and always terminates it; adapter 1 gets driver1,
    // adapter1 and \\.\ADAPTER1.
    std::snprintf(identifier->Driver, sizeof(identifier->Driver), "driver%u", adapter);
    std::snprintf(identifier->Description, sizeof(identifier->Description), "adapter%u", adapter);
    std::snprintf(identifier->DeviceName, sizeof(identifier->DeviceName), "\\\\.\\ADAPTER%u", adapter);
    return D3D_OK;
  }
  // The remaining methods answer as having nothing: no modes, no monitor, and E_NOTIMPL for the
  // rest.
  UINT WINAPI GetAdapterModeCount(UINT, D3DFORMAT) override { return 0; }
  HRESULT WINAPI EnumAdapterModes(UINT, D3DFORMAT, UINT, D3DDISPLAYMODE*) override { return E_NOTIMPL; }
  HRESULT WINAPI GetAdapterDisplayMode(UINT, D3DDISPLAYMODE*) override { return E_NOTIMPL; }
  HRESULT WINAPI CheckDeviceType(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, WINBOOL) override { return E_NOTIMPL; }
  HRESULT WINAPI CheckDeviceFormat(UINT, D3DDEVTYPE, D3DFORMAT, DWORD, D3DRESOURCETYPE, D3DFORMAT) override {
    return E_NOTIMPL;
  }
  HRESULT WINAPI CheckDeviceMultiSampleType(UINT, D3DDEVTYPE, D3DFORMAT, WINBOOL, D3DMULTISAMPLE_TYPE,
                                            DWORD*) override {
    return E_NOTIMPL;
  }
  HRESULT WINAPI CheckDepthStencilMatch(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, D3DFORMAT) override {
    return E_NOTIMPL;
  }
  HRESULT WINAPI CheckDeviceFormatConversion(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT) override {
    return E_NOTIMPL;
  }
  HRESULT WINAPI GetDeviceCaps(UINT, D3DDEVTYPE, D3DCAPS9*) override { return E_NOTIMPL; }
  HMONITOR WINAPI GetAdapterMonitor(UINT) override { return nullptr; }
  HRESULT WINAPI CreateDevice(UINT, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS*,
                              IDirect3DDevice9**) override {
    return E_NOTIMPL;
  }

 private:
  // Starts at 1 for the reference that Direct3DCreate9 hands to its caller.
  ULONG references_ = 1;
  std::vector<int> vendors_;
};

}  // namespace

#ifdef D3D_DOUBLE_WITH_DEPENDENCY
extern "C" __declspec(dllimport) const char* DependencyDoubleName();
#endif

// The requested SDK version is ignored.
extern "C" __declspec(dllexport) IDirect3D9* WINAPI Direct3DCreate9(UINT) {
#ifdef D3D_DOUBLE_WITH_DEPENDENCY
  OutputDebugStringA(("d3d9 double: dependency=" + std::string(DependencyDoubleName()) + "\n").c_str());
#endif
  // Only the exact value "1" makes creation fail, with ERROR_NOT_SUPPORTED as the last error.
  if (Setting("D3D_DOUBLE_NULL") == "1") {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  // Each call makes a fresh object with its own adapter list, read from the environment at that
  // moment.
  return new DoubleD3D;
}
