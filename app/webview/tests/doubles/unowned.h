#pragma once

#include <windows.h>

namespace webview_test {

// An interface implementation whose lifetime its owner manages: reference
// counting does nothing, no other interface is offered and the dispatch
// slots are not implemented.
template <class Interface>
class Unowned : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE DispatchSlot1() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DispatchSlot2() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DispatchSlot3() override { return E_NOTIMPL; }
};

}  // namespace webview_test
