// SSE2 motion-compensation kernels and the layer's motion-compensation
// setter: chroma interpolation by 16-bit multiplication (the 4-wide blocks
// on 64-bit MMX registers), the horizontal-scan SADs, the candidate clamps
// and the cache fill; the averaging and half-pel kernels come from their
// own units.
#include <emmintrin.h>
#include <mmintrin.h>

#include "common/dsp.h"
#include "x86/mc_chroma_ops.h"
#include "x86/mc_kernels.h"
#include "x86/mc_vector_ops.h"
#include "x86/simd_setters.h"

namespace oriel_ns {
namespace {

template <int W, int H>
void mc_chroma_sse2(uint8_t *dst, int dst_stride, const uint8_t *src, int src_stride, int frac) {
  if (!frac) return chroma_copy<W, H>(dst, dst_stride, src, src_stride);
  chroma_filter_multiply<W, H>(dst, dst_stride, src, src_stride, chroma_weights(frac));
}

void mc_chroma_8x8_packed_sse2(uint8_t *dst, const uint8_t *src, int src_stride, int frac) {
  mc_chroma_sse2<8, 8>(dst, 8, src, src_stride, frac);
}

__m64 widen_mmx(const uint8_t *p) {
  int32_t v;
  memcpy(&v, p, 4);
  return _mm_unpacklo_pi8(_mm_cvtsi32_si64(v), _mm_setzero_si64());
}

// Four samples per row on a 64-bit MMX register; reads 5 bytes of each row.
template <int H>
void mc_chroma_4wide_sse2(uint8_t *dst, int dst_stride, const uint8_t *src, int src_stride, int frac) {
  if (!frac) return chroma_copy<4, H>(dst, dst_stride, src, src_stride);
  const ChromaWeights w = chroma_weights(frac);
  const __m64 w0 = _mm_set1_pi16(static_cast<int16_t>(w.w0)), w1 = _mm_set1_pi16(static_cast<int16_t>(w.w1));
  const __m64 w2 = _mm_set1_pi16(static_cast<int16_t>(w.w2)), w3 = _mm_set1_pi16(static_cast<int16_t>(w.w3));
  __m64 a = widen_mmx(src), b = widen_mmx(src + 1);
  for (int y = 0; y < H; y++, dst += dst_stride) {
    src += src_stride;
    const __m64 c = widen_mmx(src), d = widen_mmx(src + 1);
    __m64 sum = _mm_add_pi16(_mm_mullo_pi16(a, w0), _mm_mullo_pi16(b, w1));
    sum = _mm_add_pi16(sum, _mm_add_pi16(_mm_mullo_pi16(c, w2), _mm_mullo_pi16(d, w3)));
    sum = _mm_srli_pi16(_mm_add_pi16(sum, _mm_set1_pi16(32)), 6);
    const int32_t out = _mm_cvtsi64_si32(_mm_packs_pu16(sum, sum));
    memcpy(dst, &out, 4);
    a = c;
    b = d;
  }
  _mm_empty();
}

// Two samples per row, every row of the block in one register: reads 3
// bytes of each row, of the lower rows only when dy > 0.
template <int H>
void mc_chroma_2wide_sse2(uint8_t *dst, int dst_stride, const uint8_t *src, int src_stride, int frac) {
  if (!frac) return chroma_copy<2, H>(dst, dst_stride, src, src_stride);
  const ChromaWeights w = chroma_weights(frac);
  const __m128i zero = _mm_setzero_si128();
  const __m128i a = gather_2wide<H>(src, src_stride, 0, 0), b = gather_2wide<H>(src, src_stride, 0, 1);
  const __m128i c = w.upper_only ? zero : gather_2wide<H>(src, src_stride, 1, 0);
  const __m128i d = w.upper_only ? zero : gather_2wide<H>(src, src_stride, 1, 1);
  scatter_2wide<H>(dst, dst_stride, chroma_combine(a, b, c, d, w));
}

// SADs at displacements d and d + 1 of one 8-byte source row (in both
// halves of s) against a 16-byte reference row.
template <int d>
__m128i sad_pair(__m128i s, __m128i ref) {
  return _mm_sad_epu8(s, _mm_unpacklo_epi64(_mm_srli_si128(ref, d), _mm_srli_si128(ref, d + 1)));
}

// Eight SADs of the 8x8 source block against 16-byte reference rows at ref
// (displacements 0 to 7), each in the low 16 bits of a 64-bit lane.
void sad_scan_8(const uint8_t *fenc, const uint8_t *ref, int ref_stride, __m128i sums[4]) {
  for (int i = 0; i < 4; i++) sums[i] = _mm_setzero_si128();
  for (int y = 0; y < 8; y++) {
    const __m128i s = _mm_unpacklo_epi64(load8(fenc + 16 * y), load8(fenc + 16 * y));
    const __m128i r = load16(ref + y * ref_stride);
    sums[0] = _mm_add_epi32(sums[0], sad_pair<0>(s, r));
    sums[1] = _mm_add_epi32(sums[1], sad_pair<2>(s, r));
    sums[2] = _mm_add_epi32(sums[2], sad_pair<4>(s, r));
    sums[3] = _mm_add_epi32(sums[3], sad_pair<6>(s, r));
  }
}

__m128i pack_sums(const __m128i sums[4]) {
  return _mm_packs_epi32(_mm_packs_epi32(sums[0], sums[1]), _mm_packs_epi32(sums[2], sums[3]));
}

void sad_hscan8_8x8_sse2(const uint8_t *fenc, const uint8_t *ref, int ref_stride, uint16_t *sads) {
  __m128i sums[4];
  sad_scan_8(fenc, ref, ref_stride, sums);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(sads), pack_sums(sums));
}

// Displacements 0 to 7 from the first 16 bytes of each reference row, 16 to
// 23 from the next 16.
void sad_hscan16_8x8_sse2(const uint8_t *fenc, const uint8_t *ref, int ref_stride, uint16_t *sads) {
  __m128i sums[4];
  sad_scan_8(fenc, ref, ref_stride, sums);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(sads), pack_sums(sums));
  sad_scan_8(fenc, ref + 16, ref_stride, sums);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(sads + 8), pack_sums(sums));
}

int mv_list_clamp_sse2(int32_t *dst, const int32_t *mvs, int count, uint32_t mv_min, uint32_t mv_max,
                       uint32_t skip_value) {
  return mv_list_clamp_groups(dst, mvs, count, mv_min, mv_max, skip_value);
}

void cache_fill_4x4_sse2(int32_t *dst, int32_t value) { cache_fill_rows(dst, value); }

}  // namespace

void setup_mc_sse2(DspFunctions *t) {
  store_averaging(t, averaging_kernels_sse2);
  t->hpel_filter = hpel_filter_sse2;
  static const McChromaFn chroma[7] = {mc_chroma_sse2<8, 8>,    mc_chroma_sse2<8, 4>,    mc_chroma_4wide_sse2<8>,
                                       mc_chroma_4wide_sse2<4>, mc_chroma_4wide_sse2<2>, mc_chroma_2wide_sse2<4>,
                                       mc_chroma_2wide_sse2<2>};
  for (int k = 0; k < 7; k++) t->mc_chroma[k] = chroma[k];
  t->mc_chroma_8x8_packed = mc_chroma_8x8_packed_sse2;
  t->mv_list_clamp = mv_list_clamp_sse2;
  t->cache_fill_4x4 = cache_fill_4x4_sse2;
  t->sad_hscan8_8x8 = sad_hscan8_8x8_sse2;
  t->sad_hscan16_8x8 = sad_hscan16_8x8_sse2;
}

}  // namespace oriel_ns
