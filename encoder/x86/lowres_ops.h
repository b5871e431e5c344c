// The lowres kernels on 128-bit vectors as the SSE2 and SSE4.1 units build
// them (and the AVX2 unit for rows narrower than its 32-pixel steps): 8
// half-resolution pixels per step, the rest of a row by the portable kernel,
// reading exactly the source samples the pixels need. Each unit supplies its
// unaligned 16-byte load (Load::row). The functions are static: each unit
// compiles its own copy.
#ifndef ORIEL_X86_LOWRES_OPS_H
#define ORIEL_X86_LOWRES_OPS_H

#include <emmintrin.h>

#include <cstdint>

#include "common/lowres_kernels.h"
#include "x86/vector_io.h"

namespace oriel_ns {

// 8 reduced pixels (low half) from 16 samples of two rows.
template <typename Load>
static inline __m128i reduce_8(const uint8_t *upper, const uint8_t *lower) {
  const __m128i v = _mm_avg_epu8(Load::row(upper), Load::row(lower));
  const __m128i pairs = _mm_avg_epu16(_mm_and_si128(v, _mm_set1_epi16(0xff)), _mm_srli_epi16(v, 8));
  return _mm_packus_epi16(pairs, pairs);
}

template <typename Load>
static inline void lowres_downscale_rows(const uint8_t *src, uint8_t *dst, int src_stride, int dst_stride, int width,
                                         int height) {
  for (int y = 0; y < height; y++) {
    const uint8_t *upper = src + 2 * y * src_stride;
    uint8_t *row = dst + y * dst_stride;
    int x = 0;
    for (; x + 8 <= width; x += 8) store8(row + x, reduce_8<Load>(upper + 2 * x, upper + src_stride + 2 * x));
    if (x < width) lowres_downscale_c(upper + 2 * x, row + x, src_stride, dst_stride, width - x, 1);
  }
}

template <typename Load>
static inline void lowres_downscale_hpel_rows(const uint8_t *src, uint8_t *dst0, uint8_t *dsth, uint8_t *dstv,
                                              uint8_t *dstc, int src_stride, int dst_stride, int width, int height) {
  for (int y = 0; y < height; y++) {
    const uint8_t *s0 = src + 2 * y * src_stride, *s1 = s0 + src_stride, *s2 = s1 + src_stride;
    const int o = y * dst_stride;
    int x = 0;
    for (; x + 8 <= width; x += 8) {
      const int c = 2 * x;
      store8(dst0 + o + x, reduce_8<Load>(s0 + c, s1 + c));
      store8(dsth + o + x, reduce_8<Load>(s0 + c + 1, s1 + c + 1));
      store8(dstv + o + x, reduce_8<Load>(s1 + c, s2 + c));
      store8(dstc + o + x, reduce_8<Load>(s1 + c + 1, s2 + c + 1));
    }
    if (x < width)
      lowres_downscale_hpel_c(s0 + 2 * x, dst0 + o + x, dsth + o + x, dstv + o + x, dstc + o + x, src_stride,
                              dst_stride, width - x, 1);
  }
}

// Sum (two 64-bit lanes) and sum of squares (four 32-bit lanes) of n rows
// of 16 or 8 bytes.
template <typename Load>
static inline uint32_t block_energy(const uint8_t *p, int stride, int size, int shift) {
  const __m128i zero = _mm_setzero_si128();
  __m128i sum = zero, squares = zero;
  for (int y = 0; y < size; y++, p += stride) {
    const __m128i row = size == 16 ? Load::row(p) : load8(p);
    sum = _mm_add_epi32(sum, _mm_sad_epu8(row, zero));
    const __m128i lo = _mm_unpacklo_epi8(row, zero), hi = _mm_unpackhi_epi8(row, zero);
    squares = _mm_add_epi32(squares, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
  }
  squares = _mm_add_epi32(squares, _mm_unpackhi_epi64(squares, squares));
  squares = _mm_add_epi32(squares, _mm_srli_si128(squares, 4));
  const uint32_t s = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_add_epi32(sum, _mm_unpackhi_epi64(sum, sum))));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(squares)) - ((s * s) >> shift);
}

template <typename Load>
static inline uint32_t ac_energy_blocks(const uint8_t *luma, const uint8_t *u, const uint8_t *v, int luma_stride,
                                        int chroma_stride) {
  return block_energy<Load>(luma, luma_stride, 16, 8) + block_energy<Load>(u, chroma_stride, 8, 6) +
         block_energy<Load>(v, chroma_stride, 8, 6);
}

}  // namespace oriel_ns

#endif
