// Text-to-value converters of the option parser. Each sets *error when the
// text is not entirely a value, and never clears it.
#ifndef ORIEL_OPTION_CONVERT_H
#define ORIEL_OPTION_CONVERT_H

#include <cstdint>

namespace oriel_ns {

// Base 0 (decimal, 0x hexadecimal, leading-0 octal), clamped to the 32-bit
// range so every platform reads the same text as the same value.
int32_t string_to_int(const char *text, bool *error);
// Values that are not finite numbers are refused: 0 and *error.
double string_to_double(const char *text, bool *error);
// The same for values beyond the float range.
float string_to_float(const char *text, bool *error);
// Exactly "1", "true", "yes" or "0", "false", "no" (case-sensitive).
int32_t string_to_bool(const char *text, bool *error);

}  // namespace oriel_ns

#endif
