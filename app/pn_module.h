// Interface of the client's process-module library "parlane_process.dll".
// Shared with another library: no virtual destructor; the object is destroyed
// only through the library's DestroyPNModule.
#pragma once

namespace parlane_process {

class PNModule {
 public:
  virtual void Reserved0() = 0;
  // 0 when the module has started.
  virtual int Start() = 0;
  virtual void Reserved2() = 0;
  virtual void Reserved3() = 0;
  virtual void Reserved4() = 0;
  virtual void Reserved5() = 0;
  virtual void Reserved6() = 0;
  virtual void Reserved7() = 0;
  virtual void Reserved8() = 0;
  virtual void Reserved9() = 0;
  virtual void Reserved10() = 0;
  virtual int GetProcess() = 0;
  virtual int GetType() = 0;
  // Does the process's work on the calling thread; returns when it is to end.
  virtual int Run() = 0;

 protected:
  ~PNModule() = default;
};

}  // namespace parlane_process

extern "C" {
// Exports of the library: argc UTF-8 arguments in, a new object (or null) out;
// DestroyPNModule accepts null.
using CreatePNModuleFn = parlane_process::PNModule* (*)(int argc, const char** argv);
using DestroyPNModuleFn = void (*)(parlane_process::PNModule* module);
}
