// Log callbacks that keep what the encoder logs, for tests to compare.
#ifndef ORIEL_TESTS_LOG_LINES_H
#define ORIEL_TESTS_LOG_LINES_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace oriel_ns {

// Keeps each message as "level:text" in the std::vector<std::string> given
// as its user pointer.
inline void capture_log_lines(void *user, int32_t level, const char *format, va_list args) {
  char text[256];
  std::vsnprintf(text, sizeof(text), format, args);
  static_cast<std::vector<std::string> *>(user)->push_back(std::to_string(level) + ":" + text);
}

// One logged message and its level.
struct LogLine {
  int32_t level;
  std::string text;
  bool operator==(const LogLine &o) const { return level == o.level && text == o.text; }
};
inline std::ostream &operator<<(std::ostream &os, const LogLine &l) {
  return os << l.level << ": \"" << l.text << '"';
}

// Keeps each message whole in the std::vector<LogLine> given as its user
// pointer.
inline void capture_log_records(void *user, int32_t level, const char *format, va_list args) {
  char text[4096];
  std::vsnprintf(text, sizeof(text), format, args);
  static_cast<std::vector<LogLine> *>(user)->push_back({level, text});
}

}  // namespace oriel_ns

#endif
