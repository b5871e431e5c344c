#pragma once

#include <windows.h>

namespace webview_app {

// COM-style object that answers no interface lookup and deletes itself when
// its count returns to 0. The count starts at 0: whoever receives the object
// takes the first reference.
template <class Interface>
class NoQIComObject : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // The core may take and drop references from its own threads.
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&count_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG count = InterlockedDecrement(&count_);
    if (count == 0) delete this;
    return ULONG(count);
  }
  HRESULT STDMETHODCALLTYPE DispatchSlot1() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DispatchSlot2() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DispatchSlot3() override { return E_NOTIMPL; }

 protected:
  NoQIComObject() = default;
  virtual ~NoQIComObject() = default;

 private:
  volatile LONG count_ = 0;
};

}  // namespace webview_app
