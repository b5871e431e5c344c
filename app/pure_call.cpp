#include "pure_call.h"

#include <atomic>
#include <exception>

namespace {

std::atomic<_purecall_handler> pure_call_handler{nullptr};

}  // namespace

_purecall_handler __cdecl SetPureCallHandler(_purecall_handler handler) {
  return pure_call_handler.exchange(handler);
}

// Replaces the C++ runtime's own, which only prints and terminates: the
// installed handler (the crash agent's) sees the fault first.
extern "C" [[noreturn]] void __cxa_pure_virtual() {
  if (const _purecall_handler handler = pure_call_handler.load()) handler();
  std::terminate();
}
