// Level filter in front of the caller's log callback.
#ifndef ORIEL_LOG_H
#define ORIEL_LOG_H

#include <cstdint>

#include "oriel.h"

namespace oriel_ns {

// Passes the message to param->log_callback when level <= param->log_level
// (ORIEL_LOG_ALWAYS passes whenever log_level >= 0). Safe to call from any
// thread as long as the callback is.
#if defined(__GNUC__)
__attribute__((format(printf, 3, 4)))
#endif
void oriel_log(const oriel_param *param, int32_t level, const char *format, ...);

}  // namespace oriel_ns

#endif
