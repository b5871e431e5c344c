// Eighth-pel chroma interpolation as the instruction-set units build it:
// out = (w0 a + w1 b + w2 c + w3 d + 32) >> 6 over the upper-left,
// upper-right, lower-left and lower-right samples, with the weights of
// fraction f = 8 dy + dx. The sums stay within 64 x 255, so 16-bit lanes
// hold them without saturation. Here: the weights, the plain copy of f = 0
// and the filter by 16-bit multiplication (SSE2); the byte-pair filters of
// the later layers are in mc_chroma_pair_ops.h. The functions are static:
// each unit compiles its own copy.
#ifndef ORIEL_X86_MC_CHROMA_OPS_H
#define ORIEL_X86_MC_CHROMA_OPS_H

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "x86/vector_io.h"

namespace oriel_ns {

struct ChromaWeights {
  int w0, w1, w2, w3;
  bool upper_only;  // dy = 0: the lower row has no weight
};

static inline ChromaWeights chroma_weights(int frac) {
  const int dx = frac & 7, dy = frac >> 3;
  return {(8 - dx) * (8 - dy), dx * (8 - dy), (8 - dx) * dy, dx * dy, dy == 0};
}

// The W x H block itself (f = 0): only its own bytes are read.
template <int W, int H>
static inline void chroma_copy(uint8_t *dst, int dst_stride, const uint8_t *src, int src_stride) {
  for (int y = 0; y < H; y++, dst += dst_stride, src += src_stride) memcpy(dst, src, W);
}

// Four or eight 16-bit lanes of `count` bytes (4 or 8) at p.
template <int kCount>
static inline __m128i widen_row(const uint8_t *p) {
  return _mm_unpacklo_epi8(kCount == 8 ? load8(p) : load4(p), _mm_setzero_si128());
}

// The weighted sum of the four neighbour vectors, rounded and narrowed.
static inline __m128i chroma_combine(__m128i a, __m128i b, __m128i c, __m128i d, const ChromaWeights &w) {
  __m128i sum = _mm_add_epi16(_mm_mullo_epi16(a, _mm_set1_epi16(static_cast<int16_t>(w.w0))),
                              _mm_mullo_epi16(b, _mm_set1_epi16(static_cast<int16_t>(w.w1))));
  sum = _mm_add_epi16(sum, _mm_mullo_epi16(c, _mm_set1_epi16(static_cast<int16_t>(w.w2))));
  sum = _mm_add_epi16(sum, _mm_mullo_epi16(d, _mm_set1_epi16(static_cast<int16_t>(w.w3))));
  sum = _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(32)), 6);
  return _mm_packus_epi16(sum, sum);
}

// The filter by multiplication, W (8 or 4) samples per row: reads W + 1
// bytes of each of the H + 1 rows, of the H upper rows only when dy = 0.
template <int W, int H>
static inline void chroma_filter_multiply(uint8_t *dst, int dst_stride, const uint8_t *src, int src_stride,
                                          const ChromaWeights &w) {
  const __m128i zero = _mm_setzero_si128();
  __m128i a = widen_row<W>(src), b = widen_row<W>(src + 1);
  for (int y = 0; y < H; y++, dst += dst_stride) {
    src += src_stride;
    const bool lower = !w.upper_only;
    const __m128i c = lower ? widen_row<W>(src) : zero, d = lower ? widen_row<W>(src + 1) : zero;
    const __m128i out = chroma_combine(a, b, c, d, w);
    if (W == 8)
      store8(dst, out);
    else
      store4(dst, out);
    if (lower) {
      a = c;
      b = d;
    } else if (y + 1 < H) {
      a = widen_row<W>(src);
      b = widen_row<W>(src + 1);
    }
  }
}

// The two bytes at p as the low 16 bits of a word.
static inline uint32_t byte_pair(const uint8_t *p) {
  uint16_t pair;
  memcpy(&pair, p, 2);
  return pair;
}

// Rows first .. first + kRows - 1 (2 or 4) of a 2-wide block, two bytes
// from column `offset` each, in the 16-bit lanes 2 (row - first) and the
// next. Built in general registers: a vector stored byte by byte and loaded
// whole would stall the load.
template <int kRows>
static inline __m128i gather_2wide(const uint8_t *src, int src_stride, int first, int offset) {
  const uint8_t *p = src + first * src_stride + offset;
  __m128i v = _mm_cvtsi32_si128(static_cast<int>(byte_pair(p) | byte_pair(p + src_stride) << 16));
  if (kRows == 4)
    v = _mm_unpacklo_epi32(
        v, _mm_cvtsi32_si128(static_cast<int>(byte_pair(p + 2 * src_stride) | byte_pair(p + 3 * src_stride) << 16)));
  return _mm_unpacklo_epi8(v, _mm_setzero_si128());
}

// Writes the 16-bit lanes 0 .. kRows - 1 (2 or 4) of bytes as the rows of a
// 2-wide block.
template <int kRows>
static inline void scatter_2wide(uint8_t *dst, int dst_stride, __m128i bytes) {
  for (int half = 0; half < kRows / 2; half++, dst += 2 * dst_stride) {
    const uint32_t rows = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
    const uint16_t upper = static_cast<uint16_t>(rows), lower = static_cast<uint16_t>(rows >> 16);
    memcpy(dst, &upper, 2);
    memcpy(dst + dst_stride, &lower, 2);
    bytes = _mm_srli_si128(bytes, 4);
  }
}

}  // namespace oriel_ns

#endif
