// Direct3D pre-detection: the adapter rule against the runtime double, the
// lines of the failure paths, wine's own runtime, and the one probe thread.
#include <gtest/gtest.h>

#include <windows.h>

#include <regex>

#include "d3d_predetect.h"
#include "support/app_runner.h"
#include "support/debug_capture.h"

namespace {

// Sets the double's adapters for the duration of one case.
class ScopedAdapters {
 public:
  // SetEnvironmentVariableA with a null value deletes the variable, so later rows and tests see it
  // unset rather than set to an empty list.
  explicit ScopedAdapters(const char* vendors) { SetEnvironmentVariableA("D3D_DOUBLE_ADAPTERS", vendors); }
  ~ScopedAdapters() { SetEnvironmentVariableA("D3D_DOUBLE_ADAPTERS", nullptr); }
};

// Loads by full path under the build output directory, so the copy built beside the tests is used
// rather than one found on the search path. A failed load records a non-fatal failure and returns
// the holder with a null library. Only the library field is filled; every other member keeps its
// default.
D3D9Library LoadDouble(const wchar_t* file = L"d3d9_double.dll") {
  D3D9Library holder;
  holder.library = LoadLibraryW((BuildOutputDir() / file).c_str());
  EXPECT_NE(holder.library, nullptr);
  return holder;
}

// Asks EnumDisplayDevicesA for index 0, 1, 2 and so on until it fails, and returns the name of the
// first device flagged primary. The name is cut to 31 characters because the 32-byte DeviceName of
// D3DADAPTER_IDENTIFIER9 needs room for its terminator. The result is empty when no device is
// flagged, and the table then expects the double's own ADAPTERn name instead.
std::string PrimaryDisplayName() {
  DISPLAY_DEVICEA device = {};
  device.cb = sizeof(device);
  for (DWORD index = 0; EnumDisplayDevicesA(nullptr, index, &device, 0); ++index) {
    if (device.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE) return std::string(device.DeviceName).substr(0, 31);
  }
  return {};
}

TEST(DetectD3DAdapter, AmdFirstAdapterPointsAtTheNextOtherAdapter) {
  const std::string primary = PrimaryDisplayName();
  // Each row gives the double's comma-separated adapter list, the expected return value and the
  // expected identifier fields. For example, "4098,4318" returns 0 with adapter 1's vendor and
  // driver, under the primary display's name. "4098,x,4098" reports adapter 2 under the double's
  // own name. Lists that start with x, or are empty, return 1 and leave the identifier zeroed.
  const struct {
    const char* adapters;
    int result;
    DWORD vendor;
    std::string driver;
    std::string device;
  } cases[] = {
      {"4318", 1, 4318, "driver0", "\\\\.\\ADAPTER0"},
      {"4098", 0, 4098, "driver0", "\\\\.\\ADAPTER0"},
      {"4098,4318", 0, 4318, "driver1", primary.empty() ? "\\\\.\\ADAPTER1" : primary},
      {"4098,x,32902", 0, 32902, "driver2", primary.empty() ? "\\\\.\\ADAPTER2" : primary},
      {"4098,x,4098", 0, 4098, "driver2", "\\\\.\\ADAPTER2"},
      {"x,4318", 1, 0, "", ""},
      {"", 1, 0, "", ""},
  };
  // Each row loads the double afresh and frees it at the end of the iteration, so no state carries
  // over from one row to the next.
  for (const auto& c : cases) {
    ScopedAdapters adapters(c.adapters);
    D3D9Library holder = LoadDouble();
    D3DADAPTER_IDENTIFIER9 identifier = {};
    // Capture starts only after the load. The double's release line must then be the sole entry,
    // which shows that a successful detection logs nothing of its own.
    DebugOutputCapture capture;
    EXPECT_EQ(DetectD3DAdapter(holder, identifier), c.result) << c.adapters;
    EXPECT_EQ(identifier.VendorId, c.vendor) << c.adapters;
    EXPECT_EQ(std::string(identifier.Driver), c.driver) << c.adapters;
    EXPECT_EQ(std::string(identifier.DeviceName), c.device) << c.adapters;
    EXPECT_EQ(capture.entries(), std::vector<std::string>{"d3d9 double: released\n"}) << c.adapters;
    FreeLibrary(holder.library);
  }
}

TEST(DetectD3DAdapter, FailuresLogTheirLineAndCountAsZero) {
  {
    // With this variable set, the create call is expected to fail and its error number to appear
    // in the line. The variable is cleared again before the next block runs.
    SetEnvironmentVariableA("D3D_DOUBLE_NULL", "1");
    D3D9Library holder = LoadDouble();
    D3DADAPTER_IDENTIFIER9 identifier = {};
    DebugOutputCapture capture;
    EXPECT_EQ(DetectD3DAdapter(holder, identifier), 0);
    EXPECT_EQ(capture.entries(),
              std::vector<std::string>{"PreDetectD3D : Call Direct3DCreate9 failed(50)\n"});
    SetEnvironmentVariableA("D3D_DOUBLE_NULL", nullptr);
    FreeLibrary(holder.library);
  }
  {
    // This library has no Direct3DCreate9 export, so the lookup itself fails and the line says
    // GetProc rather than Call. Detection still returns 0, just as it does for a failed create.
    D3D9Library holder = LoadDouble(L"client_lib_current.dll");
    D3DADAPTER_IDENTIFIER9 identifier = {};
    DebugOutputCapture capture;
    EXPECT_EQ(DetectD3DAdapter(holder, identifier), 0);
    EXPECT_EQ(capture.entries(),
              std::vector<std::string>{"PreDetectD3D : GetProc Direct3DCreate9 failed(127)\n"});
    FreeLibrary(holder.library);
  }
}

TEST(RunD3DProbe, LogsResultTimeAndIdentityThenFreesTheRuntime) {
  ScopedAdapters adapters("4318");
  D3D9Library holder = LoadDouble();
  const HMODULE library = holder.library;
  // With flags 0, GetModuleHandleExW adds a reference to the module that is already loaded and
  // writes the same handle back into holder.library. That leaves the count at two, so the probe's
  // own free cannot unload the module.
  GetModuleHandleExW(0, (BuildOutputDir() / L"d3d9_double.dll").c_str(), &holder.library);  // second reference
  DebugOutputCapture capture;
  RunD3DProbe(holder);
  const std::vector<std::string> lines = capture.entries();
  // Only the second line is matched: the summary with the result, an elapsed time of the form
  // digits.digits ms, and every identifier field.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(PreDetectD3D : detect result\(1\), dlt\(\d+\.\d+ ms\) )"
                                                    R"(VendorId\(4318\) Driver\(driver0\) )"
                                                    R"(Description\(adapter0\) DeviceName\(\\\\\.\\ADAPTER0\)\n)")))
      << lines[1];
  // The probe clears both holder fields once it has released the runtime.
  EXPECT_EQ(holder.library, nullptr);
  EXPECT_EQ(holder.create, nullptr);
  // Dropping the test's extra reference must unload the module, which proves that the probe
  // released exactly one reference.
  FreeLibrary(library);  // the reference the probe did not free
  EXPECT_EQ(GetModuleHandleW((BuildOutputDir() / L"d3d9_double.dll").c_str()), nullptr);
}

TEST(RunD3DProbe, WineRuntimeWithoutDisplayFailsToCreate) {
  // A default holder carries no library, so the probe uses Wine's runtime. Without a display the
  // create call fails, and a result-0 summary with empty fields still follows.
  D3D9Library holder;
  DebugOutputCapture capture;
  RunD3DProbe(holder);
  const std::vector<std::string> lines = capture.entries();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(PreDetectD3D : Call Direct3DCreate9 failed\(\d+\)\n)")))
      << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(PreDetectD3D : detect result\(0\), dlt\(\d+\.\d+ ms\) )"
                                                    R"(VendorId\(0\) Driver\(\) Description\(\) DeviceName\(\)\n)")))
      << lines[1];
}

// A codec-loader start (selected by the default flags) probes only on Windows
// 10 or later. Wine reports the version that its registry names for the
// program file, so the fixture's executable gets a name of its own. The
// module's Run returns only once the threads beside it have ended, so a
// started probe has logged before the process ends.
TEST(PreDetectD3DAtStartup, StartsOnlyFromWindows10On) {
  const wchar_t kExeName[] = L"ParlaneVersionProbe.exe";
  const std::wstring key = std::wstring(L"Software\\Wine\\AppDefaults\\") + kExeName;
  const struct {
    const wchar_t* wine_version;
    size_t probes;
  } cases[] = {{L"win7", 0}, {L"win81", 0}, {L"win10", 1}};
  FixtureInstall install(L"ParlaneApp.exe", kExeName);
  install.InstallDouble(install.version_dir());
  for (const auto& c : cases) {
    // The size is in bytes and includes the terminator; for example, "win10" is 5 characters plus
    // 1, giving 12 bytes.
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"Version", REG_SZ, c.wine_version,
                              static_cast<DWORD>((wcslen(c.wine_version) + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    // Each row starts a new process, so the version Wine reports reflects the value just written.
    const AppRun run = install.Run(L"--module=C:\\x\\quillet.dll", {{L"PN_DOUBLE_AWAIT_THREADS", L"1"}});
    ASSERT_TRUE(run.finished);
    // Exactly one Run line shows that the module started. A zero probe count therefore means the
    // probe was skipped, not that startup failed.
    EXPECT_EQ(run.After("double: Run").size(), 1u) << run.Joined();
    EXPECT_EQ(run.After("PreDetectD3D : detect result").size(), c.probes) << run.Joined();
  }
  // Removes the per-program key so that later tests run under Wine's default version.
  RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
}

TEST(StartPreDetectD3D, StartsOneProbePerProcess) {
  DebugOutputCapture capture;
  const auto probes = [&capture] {
    int count = 0;
    // An rfind at position 0 tests only for the prefix, so any later text on the line is ignored.
    for (const std::string& line : capture.entries()) count += line.rfind("PreDetectD3D : detect result", 0) == 0;
    return count;
  };
  StartPreDetectD3D();
  // The probe runs on its own thread, so the test polls up to 200 times at 50 ms intervals, about
  // ten seconds, before requiring the first summary.
  for (int wait = 0; wait < 200 && probes() == 0; ++wait) Sleep(50);
  ASSERT_EQ(probes(), 1);
  // A second start in the same process must not launch another probe. The 500 ms pause gives a
  // stray thread time to log before the recount.
  StartPreDetectD3D();
  Sleep(500);
  EXPECT_EQ(probes(), 1);
}

}  // namespace
