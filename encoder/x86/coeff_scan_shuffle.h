// Level/run compaction by byte shuffles, shared by the SSE4.1 and the
// AVX2+LZCNT units. The functions are static: each unit that includes this
// header gets its own copy, compiled with that unit's instruction sets.
#ifndef ORIEL_X86_COEFF_SCAN_SHUFFLE_H
#define ORIEL_X86_COEFF_SCAN_SHUFFLE_H

#include <tmmintrin.h>

#include <cstdint>
#include <cstring>

#include "common/dsp.h"
#include "x86/coeff_scan_kernels.h"

namespace oriel_ns {

// The 16-bit lanes of v that a mask names, from the highest down, at the
// bottom of the result; offsets holds the mask's row of byte offsets 2k,
// doubled here into lane pairs (2k, 2k + 1).
static inline __m128i compact_lanes(__m128i v, __m128i offsets) {
  const __m128i pairs = _mm_add_epi8(_mm_unpacklo_epi8(offsets, offsets), _mm_set1_epi16(0x0100));
  return _mm_shuffle_epi8(v, pairs);
}

static inline __m128i compact_8(__m128i v, uint32_t mask8) {
  return compact_lanes(v,
                       _mm_loadl_epi64(reinterpret_cast<const __m128i *>(coeff_scan_tables.level_run_shuffle[mask8])));
}

// Sixteen lanes (lo holds lanes 0..7) under a nonzero 16-bit mask: the upper
// half's levels at levels[0..7], the lower half's at levels[n..n + 7] with n
// the upper half's count. Returns the count.
static inline int store_levels_16(__m128i lo, __m128i hi, uint32_t mask, RunLevel *out) {
  const uint32_t mask_lo = mask & 0xff, mask_hi = mask >> 8;
  const int upper = coeff_scan_tables.popcount[mask_hi];
  _mm_storeu_si128(reinterpret_cast<__m128i *>(out->levels), compact_8(hi, mask_hi));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(out->levels + upper), compact_8(lo, mask_lo));
  return upper + coeff_scan_tables.popcount[mask_lo];
}

// Four lanes under a nonzero 4-bit mask: levels[0..3], zero from the count on.
static inline int store_levels_4(__m128i c, uint32_t mask, RunLevel *out) {
  int32_t offsets;
  memcpy(&offsets, coeff_scan_tables.level_run_shuffle_4[mask], 4);
  _mm_storel_epi64(reinterpret_cast<__m128i *>(out->levels), compact_lanes(c, _mm_cvtsi32_si128(offsets)));
  return coeff_scan_tables.popcount[mask];
}

// An empty block: no levels are written.
static inline int no_levels(RunLevel *out) {
  out->last = -1;
  out->mask = 0;
  return 0;
}

}  // namespace oriel_ns

#endif
