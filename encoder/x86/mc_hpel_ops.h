// Pieces of the half-pel filter that the SSE2 and SSE4.1 units share, and
// the centre that the AVX2 unit forms on its 256-bit vectors too. The
// vertical sums t of the six-tap filter (-2550 .. 10710) fit 16-bit lanes;
// the centre (t[x-2] + t[x+3] - 5 (t[x-1] + t[x+2]) + 20 (t[x] + t[x+1]) +
// 512) >> 10 does not, so it is formed in 32-bit lanes from the three pair
// sums (each fits 16 bits) by multiply-add: exact for every source. The
// functions are static: each unit compiles its own copy.
#ifndef ORIEL_X86_MC_HPEL_OPS_H
#define ORIEL_X86_MC_HPEL_OPS_H

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "x86/lane_ops.h"
#include "x86/vector_io.h"

namespace oriel_ns {

static inline __m128i load_words(const int16_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
static inline void store_words(int16_t *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }

// (a - 5 b + 20 e + 512) >> 10 of the 16-bit lanes, as 16-bit results (in
// column order per 128-bit half).
template <typename V>
static inline V hpel_centre_words(V a, V b, V e) {
  const V ab_taps = splat32<V>(static_cast<int32_t>(0xfffb0001));  // 1, -5
  const V e_taps = splat32<V>((512 << 16) | 20);                   // 20, 512
  const V one = splat16<V>(1);
  const V lo = add32(madd16(lo16(a, b), ab_taps), madd16(lo16(e, one), e_taps));
  const V hi = add32(madd16(hi16(a, b), ab_taps), madd16(hi16(e, one), e_taps));
  return packs32(sra32(lo, 10), sra32(hi, 10));
}

// The centre of columns x .. x + 7 from the scratch row, t[0] being the
// vertical sum of column x - 2; the bytes in the low half.
static inline __m128i hpel_centre_8(const int16_t *t) {
  const __m128i a = _mm_add_epi16(load_words(t), load_words(t + 5));
  const __m128i b = _mm_add_epi16(load_words(t + 1), load_words(t + 4));
  const __m128i e = _mm_add_epi16(load_words(t + 2), load_words(t + 3));
  const __m128i c = hpel_centre_words(a, b, e);
  return _mm_packus_epi16(c, c);
}

// (t + 16) >> 5 clipped to bytes, for the vertical and horizontal planes.
static inline __m128i hpel_round_words(__m128i lo, __m128i hi) {
  const __m128i r = _mm_set1_epi16(16);
  return _mm_packus_epi16(_mm_srai_epi16(_mm_add_epi16(lo, r), 5), _mm_srai_epi16(_mm_add_epi16(hi, r), 5));
}

// Writes columns first .. end - 1 of a plane row in steps of kStep (8 or
// 16) bytes made by step(x); the last, partial step through a scratch copy,
// so nothing past `end` is written.
template <int kStep, typename Step>
static inline void hpel_plane_row(uint8_t *row, int first, int end, Step step) {
  int x = first;
  for (; x + kStep <= end; x += kStep) {
    if (kStep == 8)
      store8(row + x, step(x));
    else
      store16(row + x, step(x));
  }
  if (x < end) {
    uint8_t part[16];
    store16(part, step(x));
    memcpy(row + x, part, static_cast<size_t>(end - x));
  }
}

}  // namespace oriel_ns

#endif
