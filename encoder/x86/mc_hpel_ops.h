// Pieces of the half-pel filter that the SSE2 and SSE4.1 units share, and
// the centre that the AVX2 unit forms on its 256-bit vectors too. The
// vertical sums t of the six-tap filter (-2550 .. 10710) fit 16-bit lanes,
// and so do the three pair sums of the centre (t[x-2] + t[x+3] - 5 (t[x-1]
// + t[x+2]) + 20 (t[x] + t[x+1]) + 512) >> 10, which is formed from them in
// 16-bit steps (below): exact for every source. The functions are static:
// each unit compiles its own copy.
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

// (a - 5 b + 20 e + 512) >> 10 of the 16-bit lanes (a, b, e each in -5100
// .. 21420), as 16-bit values that a byte pack clips as the filter does. It
// equals (((((a - b) >> 2) - b + e) >> 2) + e + 32) >> 6: the bits each
// shift drops are those of the sum modulo 16, which cannot carry into the
// last shift's result. Only ((a - b) >> 2) - b + e can leave 16 bits, and it
// saturates only where the value clips to 0 or 255 anyway.
template <typename V>
static inline V hpel_centre_words(V a, V b, V e) {
  const V quarter = sra16(sub16(a, b), 2);
  const V sixteenth = sra16(adds16(sub16(quarter, b), e), 2);
  return sra16(add16(add16(sixteenth, e), splat16<V>(32)), 6);
}

// The centre of columns x .. x + 7 from the scratch row, t[0] being the
// vertical sum of column x - 2, as 16-bit values.
static inline __m128i hpel_centre_8_words(const int16_t *t) {
  const __m128i a = _mm_add_epi16(load_words(t), load_words(t + 5));
  const __m128i b = _mm_add_epi16(load_words(t + 1), load_words(t + 4));
  const __m128i e = _mm_add_epi16(load_words(t + 2), load_words(t + 3));
  return hpel_centre_words(a, b, e);
}

// The same as bytes in the low half.
static inline __m128i hpel_centre_8(const int16_t *t) {
  const __m128i c = hpel_centre_8_words(t);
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
