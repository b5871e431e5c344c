// Neighbour-line helpers of the SSE4.1 and AVX2 intra units (both may use
// SSSE3 and SSE4.1): the three-tap and two-tap values of the directional
// modes' neighbour lines (intra_taps.h) and the plane gradients. Internal
// linkage: each unit compiles its own copy with its own flags.
#ifndef ORIEL_X86_INTRA_LINE_SSE4_H
#define ORIEL_X86_INTRA_LINE_SSE4_H

#include <smmintrin.h>

#include <cstdint>
#include <cstring>

#include "x86/vector_io.h"

namespace oriel_ns {
namespace {

inline __m128i bytes16(int8_t b0, int8_t b1, int8_t b2, int8_t b3, int8_t b4, int8_t b5, int8_t b6, int8_t b7,
                       int8_t b8, int8_t b9, int8_t b10, int8_t b11, int8_t b12, int8_t b13, int8_t b14, int8_t b15) {
  return _mm_setr_epi8(b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15);
}

// Exact (a + 2b + c + 2) >> 2 on bytes: the floor of the average of a and c,
// then the rounding average with b.
inline __m128i three_tap(__m128i a, __m128i b, __m128i c) {
  const __m128i ac = _mm_sub_epi8(_mm_avg_epu8(a, c), _mm_and_si128(_mm_xor_si128(a, c), _mm_set1_epi8(1)));
  return _mm_avg_epu8(ac, b);
}

// The three-tap values (taps[0], taps[1]: positions 0..15, 16..31) and the
// two-tap values (taps[2], taps[3]) of an 8x8 block's neighbour line,
// line[1 .. 25] being the filtered edge's [7 .. 31].
inline void line_taps8(const uint8_t *edge, __m128i taps[4]) {
  const __m128i e0 = load16(edge + 7), e1 = load16(edge + 16);  // line[1..16], line[10..25]
  const __m128i prev_lo = _mm_shuffle_epi8(e0, bytes16(0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13));
  const __m128i cur_lo = _mm_shuffle_epi8(e0, bytes16(0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14));
  const __m128i prev_hi = _mm_shuffle_epi8(e1, bytes16(5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15, 15, 15, 15, 15));
  const __m128i cur_hi = _mm_shuffle_epi8(e1, bytes16(6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15, 15, 15, 15, 15, 15));
  const __m128i next_hi = _mm_shuffle_epi8(e1, bytes16(7, 8, 9, 10, 11, 12, 13, 14, 15, 15, 15, 15, 15, 15, 15, 15));
  taps[0] = three_tap(prev_lo, cur_lo, e0);
  taps[1] = three_tap(prev_hi, cur_hi, next_hi);
  taps[2] = _mm_avg_epu8(cur_lo, e0);
  taps[3] = _mm_avg_epu8(cur_hi, next_hi);
}

// The same for a 4x4 block: the line l3, l3, l2, l1, l0, corner, top[0..7],
// top[7]; taps[0] three-tap, taps[1] two-tap values.
inline void line_taps4(const uint8_t *left, const uint8_t *top, __m128i taps[2]) {
  __m128i line = _mm_shuffle_epi8(_mm_unpacklo_epi64(load4(left), load8(top)),
                                  bytes16(3, 3, 2, 1, 0, -1, 8, 9, 10, 11, 12, 13, 14, 15, 15, -1));
  line = _mm_insert_epi8(line, top[-1], 5);
  const __m128i next = _mm_srli_si128(line, 1);
  taps[0] = three_tap(_mm_slli_si128(line, 1), line, next);
  taps[1] = _mm_avg_epu8(line, next);
}

// The plane gradients H and V: the far samples minus the near ones read
// backwards (the corner last), weighted 1..n/2 and summed.
struct Gradients {
  int h, v;
};
inline Gradients gradients(__m128i far_h, __m128i near_h, __m128i far_v, __m128i near_v, __m128i weights) {
  const __m128i h = _mm_madd_epi16(_mm_sub_epi16(far_h, near_h), weights);
  const __m128i v = _mm_madd_epi16(_mm_sub_epi16(far_v, near_v), weights);
  __m128i hv = _mm_hadd_epi32(h, v);
  hv = _mm_hadd_epi32(hv, hv);
  return Gradients{_mm_cvtsi128_si32(hv), _mm_extract_epi32(hv, 1)};
}

// 16x16 edge: the near samples top[6..-1] at [31..38], left[6..-1] at [7..14].
inline Gradients plane16_gradients(const uint8_t *edge) {
  const __m128i reverse = bytes16(7, 6, 5, 4, 3, 2, 1, 0, -1, -1, -1, -1, -1, -1, -1, -1);
  return gradients(_mm_cvtepu8_epi16(load8(edge + 40)), _mm_cvtepu8_epi16(_mm_shuffle_epi8(load8(edge + 31), reverse)),
                   _mm_cvtepu8_epi16(load8(edge + 16)), _mm_cvtepu8_epi16(_mm_shuffle_epi8(load8(edge + 7), reverse)),
                   _mm_setr_epi16(1, 2, 3, 4, 5, 6, 7, 8));
}

// Chroma edge: the near samples top[2..-1] at [23..26], left[2..-1] at [7..10].
inline Gradients chroma_gradients(const uint8_t *edge) {
  const __m128i reverse = bytes16(3, 2, 1, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  return gradients(_mm_cvtepu8_epi16(load4(edge + 28)), _mm_cvtepu8_epi16(_mm_shuffle_epi8(load4(edge + 23), reverse)),
                   _mm_cvtepu8_epi16(load4(edge + 12)), _mm_cvtepu8_epi16(_mm_shuffle_epi8(load4(edge + 7), reverse)),
                   _mm_setr_epi16(1, 2, 3, 4, 0, 0, 0, 0));
}

}  // namespace
}  // namespace oriel_ns

#endif
