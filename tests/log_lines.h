// A log callback that keeps each message as "level:text" in the
// std::vector<std::string> given as its user pointer.
#ifndef ORIEL_TESTS_LOG_LINES_H
#define ORIEL_TESTS_LOG_LINES_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace oriel_ns {

inline void capture_log_lines(void *user, int32_t level, const char *format, va_list args) {
  char text[256];
  std::vsnprintf(text, sizeof(text), format, args);
  static_cast<std::vector<std::string> *>(user)->push_back(std::to_string(level) + ":" + text);
}

}  // namespace oriel_ns

#endif
