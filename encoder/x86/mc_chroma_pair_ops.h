// Eighth-pel chroma interpolation by multiply-add of byte pairs (SSSE3, for
// the SSE4.1 and AVX2 units): the pairs (sample x, sample x + 1) of a row
// against (w0, w1), of the row below against (w2, w3), the sum rounded by
// multiply-high with 512, (s + 32) >> 6 exactly. The functions are static:
// each unit compiles its own copy.
#ifndef ORIEL_X86_MC_CHROMA_PAIR_OPS_H
#define ORIEL_X86_MC_CHROMA_PAIR_OPS_H

#include <tmmintrin.h>

#include <cstdint>

#include "x86/mc_chroma_ops.h"

namespace oriel_ns {

static inline __m128i pair_weights(int first, int second) {
  return _mm_set1_epi16(static_cast<int16_t>(first | second << 8));
}

// (p[i], p[i + 1]) for i = 0 .. 7 from 16 loaded bytes, or i = 0 .. 3 from 8.
static inline __m128i pairs_of(__m128i row) { return _mm_unpacklo_epi8(row, _mm_srli_si128(row, 1)); }

struct PairWeights {
  __m128i upper, lower;
  bool upper_only;
};
static inline PairWeights pair_weights_of(int frac) {
  const ChromaWeights w = chroma_weights(frac);
  return {pair_weights(w.w0, w.w1), pair_weights(w.w2, w.w3), w.upper_only};
}

// The rounded sum of the pair products, packed to bytes.
static inline __m128i pair_filter(__m128i upper, __m128i lower, const PairWeights &w, bool with_lower) {
  __m128i sum = _mm_maddubs_epi16(upper, w.upper);
  if (with_lower) sum = _mm_add_epi16(sum, _mm_maddubs_epi16(lower, w.lower));
  sum = _mm_mulhrs_epi16(sum, _mm_set1_epi16(512));
  return _mm_packus_epi16(sum, sum);
}

// 8 samples per row from 16 bytes of each row; the row below is read only
// with_lower.
template <int H>
static inline void chroma_pairs_8wide(uint8_t *dst, int dst_stride, const uint8_t *src, int src_stride,
                                      const PairWeights &w, bool with_lower) {
  __m128i upper = pairs_of(load16(src));
  for (int y = 0; y < H; y++, dst += dst_stride) {
    src += src_stride;
    const __m128i next = with_lower || y + 1 < H ? pairs_of(load16(src)) : upper;
    store8(dst, pair_filter(upper, next, w, with_lower));
    upper = next;
  }
}

// 4 samples per row from 8 bytes of each row, two rows per register.
template <int H>
static inline void chroma_pairs_4wide(uint8_t *dst, int dst_stride, const uint8_t *src, int src_stride,
                                      const PairWeights &w, bool with_lower) {
  for (int y = 0; y < H; y += 2, dst += 2 * dst_stride, src += 2 * src_stride) {
    const __m128i r1 = pairs_of(load8(src + src_stride));
    const __m128i upper = _mm_unpacklo_epi64(pairs_of(load8(src)), r1);
    const __m128i lower = with_lower ? _mm_unpacklo_epi64(r1, pairs_of(load8(src + 2 * src_stride))) : upper;
    const __m128i out = pair_filter(upper, lower, w, with_lower);
    store4(dst, out);
    store4(dst + dst_stride, _mm_srli_si128(out, 4));
  }
}

// 2 samples per row from 4 bytes of each row, all rows in one register.
template <int H>
static inline void chroma_pairs_2wide(uint8_t *dst, int dst_stride, const uint8_t *src, int src_stride,
                                      const PairWeights &w, bool with_lower) {
  auto pair_row = [&](int row) { return pairs_of(load4(src + row * src_stride)); };
  auto rows = [&](int first) {
    const __m128i top = _mm_unpacklo_epi32(pair_row(first), pair_row(first + 1));
    return H == 2 ? top : _mm_unpacklo_epi64(top, _mm_unpacklo_epi32(pair_row(first + 2), pair_row(first + 3)));
  };
  const __m128i upper = rows(0);
  scatter_2wide<H>(dst, dst_stride, pair_filter(upper, with_lower ? rows(1) : upper, w, with_lower));
}

}  // namespace oriel_ns

#endif
