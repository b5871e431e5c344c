/*
 * Forwards formatted log messages to the caller's callback when their level passes the configured
 * filter, and supplies a default callback that prints them to standard error behind a level word.
 */
#include "log.h"

#include <cstdarg>
#include <cstdio>

namespace oriel_ns {

void oriel_log(const oriel_param *param, int32_t level, const char *format, ...) {
  // Messages above the configured level, or with no callback set, are dropped before the argument
  // list is started.
  if (level > param->log_level || !param->log_callback) return;
  va_list args;
  va_start(args, format);
  param->log_callback(param->log_user, level, format, args);
  va_end(args);
}

}  // namespace oriel_ns

extern "C" void oriel_log_default(void * /*user*/, int32_t level, const char *format, va_list args) {
  static const char *const kLevelWords[] = {"[error]", "[warning]", "[info]", "[debug]"};
  // Levels outside the error-to-debug range print with an empty word.
  const char *word = (level >= ORIEL_LOG_ERROR && level <= ORIEL_LOG_DEBUG) ? kLevelWords[level] : "";
  std::fprintf(stderr, "oriel %s: ", word);
  std::vfprintf(stderr, format, args);
  std::fflush(stderr);
}
