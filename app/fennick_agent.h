// Interface of the client's crash-reporting agent library "kestrelgate.dll".
// Shared with another library: no virtual destructor; the agent is never
// released by the executable.
#pragma once

#include <cstdlib>
#include <exception>

// The executable's runtime functions through which the agent installs its
// own handlers.
struct HandlerSetters {
  _purecall_handler(__cdecl* set_purecall_handler)(_purecall_handler);
  _invalid_parameter_handler(__cdecl* set_invalid_parameter_handler)(_invalid_parameter_handler);
  std::terminate_handler (*set_terminate)(std::terminate_handler);
};

class FennickAgent {
 public:
  virtual void Init(const wchar_t* crash_handler_path, const wchar_t* work_folder,
                    const wchar_t* work_folder_copy, const wchar_t* app_id, const wchar_t* app_key,
                    const wchar_t* version, const wchar_t* package_id, const wchar_t* product,
                    const wchar_t* display_name, const wchar_t* reserved, int timeout_ms,
                    int option1, int option2, int option3, int option4, int option5) = 0;
  // Writes the agent's pipe name into buffer (capacity wide characters).
  virtual int GetPipeName(wchar_t* buffer, int capacity) = 0;
  virtual void SetPipeName(const wchar_t* pipe_name) = 0;
  virtual void Reserved3() = 0;
  virtual void Reserved4() = 0;
  virtual void Reserved5() = 0;
  virtual void SetCustomValue(const wchar_t* key, const wchar_t* value) = 0;
  virtual void Reserved7() = 0;
  virtual void Reserved8() = 0;
  virtual void Reserved9() = 0;
  virtual void Reserved10() = 0;
  virtual void SetHandlerSetters(HandlerSetters setters) = 0;
  virtual void Reserved12() = 0;
  virtual void Configure(int mode, int size_limit) = 0;

 protected:
  ~FennickAgent() = default;
};

extern "C" {
using CreateFennickAgentFn = FennickAgent* (*)();
}
