// The candidate-vector clamps and the 4x4 cache fill as the SSE2, SSE4.1 and
// AVX2 units build them: four 32-bit entries (x in the low, y in the high 16
// bits) per step, so both lists are read and written in whole groups of
// four, up to three entries past the count. Results equal the portable
// kernels' for every entry. The functions are static: each unit compiles its
// own copy.
#ifndef ORIEL_X86_MC_VECTOR_OPS_H
#define ORIEL_X86_MC_VECTOR_OPS_H

#include <emmintrin.h>

#include <cstdint>

#include "x86/vector_io.h"

namespace oriel_ns {

// Each component kept within [lo, hi] as the portable clamp does: below lo
// gives lo, else at most hi.
static inline __m128i clamp_components(__m128i v, __m128i lo, __m128i hi) {
  return select(_mm_cmpgt_epi16(lo, v), lo, _mm_min_epi16(v, hi));
}

// Entries equal to 0 or to skip become 0.
static inline __m128i drop_zero_and_skip(__m128i tested, __m128i v, __m128i skip) {
  const __m128i drop = _mm_or_si128(_mm_cmpeq_epi32(tested, _mm_setzero_si128()), _mm_cmpeq_epi32(tested, skip));
  return _mm_andnot_si128(drop, v);
}

// Quarter-sample vectors clamped into the full-sample bounds times 4 (the
// products formed in 16 bits).
static inline int mv_list_clamp_groups(int32_t *dst, const int32_t *mvs, int count, uint32_t mv_min, uint32_t mv_max,
                                       uint32_t skip_value) {
  if (count <= 0) return 0;
  const __m128i lo = _mm_slli_epi16(_mm_set1_epi32(static_cast<int32_t>(mv_min)), 2);
  const __m128i hi = _mm_slli_epi16(_mm_set1_epi32(static_cast<int32_t>(mv_max)), 2);
  const __m128i skip = _mm_set1_epi32(static_cast<int32_t>(skip_value));
  for (int i = 0; i < count; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(mvs + i));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), drop_zero_and_skip(v, clamp_components(v, lo, hi), skip));
  }
  return count;
}

// Vectors rounded to full samples, (v + 2) >> 2 per component formed as
// (v >> 2) + bit 1 of v so that no component overflows, then tested and
// clamped as above.
static inline int mv_list_round_clamp_groups(int32_t *dst, const int32_t *mvs, int count, uint32_t mv_min,
                                             uint32_t mv_max, uint32_t skip_value) {
  if (count <= 0) return 0;
  const __m128i lo = _mm_set1_epi32(static_cast<int32_t>(mv_min)), hi = _mm_set1_epi32(static_cast<int32_t>(mv_max));
  const __m128i skip = _mm_set1_epi32(static_cast<int32_t>(skip_value)), one = _mm_set1_epi16(1);
  for (int i = 0; i < count; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(mvs + i));
    const __m128i rounded = _mm_add_epi16(_mm_srai_epi16(v, 2), _mm_and_si128(_mm_srli_epi16(v, 1), one));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i),
                     drop_zero_and_skip(rounded, clamp_components(rounded, lo, hi), skip));
  }
  return count;
}

static inline void cache_fill_rows(int32_t *dst, int32_t value) {
  const __m128i v = _mm_set1_epi32(value);
  for (int r = 0; r < 4; r++) _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 8 * r), v);
}

}  // namespace oriel_ns

#endif
