// The bits a BitWriter holds, as text, for the tests that compare them with
// codes written as '0' and '1'.
#ifndef ORIEL_TEST_WRITTEN_BITS_H
#define ORIEL_TEST_WRITTEN_BITS_H

#include <cstdint>
#include <string>

#include "bitwriter.h"

// Flushes w and returns every bit written since it was reset ("0101...").
inline std::string written_bits(oriel_ns::BitWriter *w) {
  const int32_t total = oriel_ns::bitwriter_bits_written(w);
  oriel_ns::bitwriter_flush(w);
  std::string s;
  for (int32_t k = 0; k < total; k++) s += char('0' + ((w->nal_start[k / 8] >> (7 - k % 8)) & 1));
  return s;
}

// written_bits, then a reset of w for what comes next.
inline std::string take_written_bits(oriel_ns::BitWriter *w) {
  std::string s = written_bits(w);
  oriel_ns::bitwriter_reset(w);
  return s;
}

// A code written with spaces between its elements, without them.
inline std::string without_spaces(const char *bits) {
  std::string out;
  for (; *bits; bits++)
    if (*bits != ' ') out += *bits;
  return out;
}

#endif
