/*
 * Turns option text into ints, doubles, floats and booleans for the option parser. Each returns a
 * usable value even on error (0, or a clamped number), so a caller must check the flag, which is
 * only ever set.
 */
#include "option_convert.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace oriel_ns {

int32_t string_to_int(const char *text, bool *error) {
  if (!text) {
    *error = true;
    return 0;
  }
  char *end;
  const long long value = std::strtoll(text, &end, 0);
  // Empty text ("") leaves end at text, and trailing characters ("12px") leave *end non-zero; both
  // set the error but still return what was read.
  if (end == text || *end != '\0') *error = true;
  // Text beyond 32 bits, such as "0x80000000" (2147483648), comes back as INT32_MAX rather than
  // wrapping to a negative value.
  return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

double string_to_double(const char *text, bool *error) {
  if (!text) {
    *error = true;
    return 0;
  }
  char *end;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0') *error = true;
  // "nan", "inf" and overflowing values would poison every later computation.
  if (!std::isfinite(value)) {
    *error = true;
    return 0;
  }
  return value;
}

float string_to_float(const char *text, bool *error) {
  const double value = string_to_double(text, error);
  // Text such as "1e39" is a finite double and passes string_to_double, but it exceeds FLT_MAX, so
  // it is refused here.
  if (std::fabs(value) > FLT_MAX) {
    *error = true;
    return 0;
  }
  return static_cast<float>(value);
}

int32_t string_to_bool(const char *text, bool *error) {
  if (text) {
    for (const char *word : {"1", "true", "yes"})
      if (std::strcmp(text, word) == 0) return 1;
    for (const char *word : {"0", "false", "no"})
      if (std::strcmp(text, word) == 0) return 0;
  }
  *error = true;
  return 0;
}

}  // namespace oriel_ns
