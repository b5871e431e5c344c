// The averaging kernels on 128-bit vectors as the SSE2 and SSE4.1 units
// build them: (a + b + 1) >> 1 per byte with the byte-average instruction,
// two rows per step (the 8- and 4-wide rows of a step share one register),
// and the SAD of a source block against such an average. The functions are
// static: each unit compiles its own copy.
#ifndef ORIEL_X86_MC_AVG_OPS_H
#define ORIEL_X86_MC_AVG_OPS_H

#include <emmintrin.h>

#include <cstdint>

#include "x86/vector_io.h"

namespace oriel_ns {

// One row of a block W wide (4, 8, 12, 16 or 20). With kZeroTail a 12-wide
// row is stored as 16 bytes, columns 12 to 15 set to 0.
template <int W, bool kZeroTail>
static inline void avg_row(uint8_t *dst, const uint8_t *a, const uint8_t *b) {
  if (W >= 16) store16(dst, _mm_avg_epu8(load16(a), load16(b)));
  if (W == 20) store4(dst + 16, _mm_avg_epu8(load4(a + 16), load4(b + 16)));
  if (W == 12) {
    const __m128i v =
        _mm_avg_epu8(_mm_unpacklo_epi64(load8(a), load4(a + 8)), _mm_unpacklo_epi64(load8(b), load4(b + 8)));
    if (kZeroTail) {
      store16(dst, v);
    } else {
      store8(dst, v);
      store4(dst + 8, _mm_unpackhi_epi64(v, v));
    }
  }
  if (W == 8) store8(dst, _mm_avg_epu8(load8(a), load8(b)));
  if (W == 4) store4(dst, _mm_avg_epu8(load4(a), load4(b)));
}

// Two rows of an 8- or 4-wide block in one register.
template <int W>
static inline __m128i two_rows(const uint8_t *p, int stride) {
  return W == 8 ? _mm_unpacklo_epi64(load8(p), load8(p + stride)) : _mm_unpacklo_epi32(load4(p), load4(p + stride));
}

template <int W, int H, bool kZeroTail>
static inline void avg_block(uint8_t *dst, int dst_stride, const uint8_t *a, int a_stride, const uint8_t *b,
                             int b_stride) {
  int y = 0;
  for (; y + 2 <= H; y += 2, dst += 2 * dst_stride, a += 2 * a_stride, b += 2 * b_stride) {
    if (W == 8 || W == 4) {
      const __m128i v = _mm_avg_epu8(two_rows<W>(a, a_stride), two_rows<W>(b, b_stride));
      if (W == 8) {
        store8(dst, v);
        store8_high(dst + dst_stride, v);
      } else {
        store4(dst, v);
        store4(dst + dst_stride, _mm_srli_si128(v, 4));
      }
    } else {
      avg_row<W, kZeroTail>(dst, a, b);
      avg_row<W, kZeroTail>(dst + dst_stride, a + a_stride, b + b_stride);
    }
  }
  if (y < H) avg_row<W, kZeroTail>(dst, a, b);
}

// Any width and height: steps of 16, 8 and 4 columns, the rest one by one.
static inline void avg_columns_from(uint8_t *dst, const uint8_t *a, const uint8_t *b, int x, int width) {
  for (; x + 16 <= width; x += 16) avg_row<16, false>(dst + x, a + x, b + x);
  for (; x + 8 <= width; x += 8) avg_row<8, false>(dst + x, a + x, b + x);
  for (; x + 4 <= width; x += 4) avg_row<4, false>(dst + x, a + x, b + x);
  for (; x < width; x++) dst[x] = static_cast<uint8_t>((a[x] + b[x] + 1) >> 1);
}

static inline void avg_any(uint8_t *dst, int dst_stride, const uint8_t *a, int a_stride, const uint8_t *b, int b_stride,
                           int width, int height) {
  for (int y = 0; y < height; y++, dst += dst_stride, a += a_stride, b += b_stride)
    avg_columns_from(dst, a, b, 0, width);
}

// Sum over the block of |src - (r1 + r2 + 1) >> 1|; the byte sums of a
// 16x16 block stay below 65536.
template <int W, int H>
static inline int sad_avg_block(const uint8_t *src, int src_stride, const uint8_t *r1, int stride1, const uint8_t *r2,
                                int stride2) {
  __m128i sum = _mm_setzero_si128();
  for (int y = 0; y < H; y += W == 16 ? 1 : 2) {
    __m128i s, a, b;
    if (W == 16) {
      s = load16(src);
      a = load16(r1);
      b = load16(r2);
    } else {
      s = two_rows<W>(src, src_stride);
      a = two_rows<W>(r1, stride1);
      b = two_rows<W>(r2, stride2);
    }
    sum = _mm_add_epi16(sum, _mm_sad_epu8(s, _mm_avg_epu8(a, b)));
    const int rows = W == 16 ? 1 : 2;
    src += rows * src_stride;
    r1 += rows * stride1;
    r2 += rows * stride2;
  }
  return _mm_cvtsi128_si32(_mm_add_epi32(sum, _mm_unpackhi_epi64(sum, sum)));
}

}  // namespace oriel_ns

#endif
