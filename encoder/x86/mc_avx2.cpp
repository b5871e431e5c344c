// AVX2 motion-compensation kernels and the layer's motion-compensation
// setter: chroma interpolation by byte-pair multiply-add without shortcuts
// (every fraction reads the rows below), the wide horizontal-scan SAD with
// the multiple-SAD instruction, the candidate clamps and the cache fill.
// The averaging slots without an AVX2 kernel take the SSE2 ones.
#include <immintrin.h>

#include "common/dsp.h"
#include "x86/mc_chroma_pair_ops.h"
#include "x86/mc_kernels.h"
#include "x86/mc_vector_ops.h"
#include "x86/simd_setters.h"

namespace oriel_ns {
namespace {

// Two rows per step, one per 128-bit half; 16 bytes of each of the H + 1 rows.
template <int H>
void mc_chroma_8wide_avx2(uint8_t *dst, int dst_stride, const uint8_t *src, int src_stride, int frac) {
  const PairWeights w = pair_weights_of(frac);
  const __m256i upper_taps = _mm256_broadcastsi128_si256(w.upper), lower_taps = _mm256_broadcastsi128_si256(w.lower);
  __m128i row = pairs_of(load16(src));
  for (int y = 0; y < H; y += 2, dst += 2 * dst_stride, src += 2 * src_stride) {
    const __m128i next = pairs_of(load16(src + src_stride)), after = pairs_of(load16(src + 2 * src_stride));
    const __m256i upper = _mm256_inserti128_si256(_mm256_castsi128_si256(row), next, 1);
    const __m256i lower = _mm256_inserti128_si256(_mm256_castsi128_si256(next), after, 1);
    __m256i sum = _mm256_add_epi16(_mm256_maddubs_epi16(upper, upper_taps), _mm256_maddubs_epi16(lower, lower_taps));
    sum = _mm256_mulhrs_epi16(sum, _mm256_set1_epi16(512));
    const __m256i out = _mm256_packus_epi16(sum, sum);
    store8(dst, _mm256_castsi256_si128(out));
    store8(dst + dst_stride, _mm256_extracti128_si256(out, 1));
    row = after;
  }
}

void mc_chroma_8x8_packed_avx2(uint8_t *dst, const uint8_t *src, int src_stride, int frac) {
  mc_chroma_8wide_avx2<8>(dst, 8, src, src_stride, frac);
}

template <int H>
void mc_chroma_4wide_avx2(uint8_t *dst, int dst_stride, const uint8_t *src, int src_stride, int frac) {
  chroma_pairs_4wide<H>(dst, dst_stride, src, src_stride, pair_weights_of(frac), true);
}

template <int H>
void mc_chroma_2wide_avx2(uint8_t *dst, int dst_stride, const uint8_t *src, int src_stride, int frac) {
  chroma_pairs_2wide<H>(dst, dst_stride, src, src_stride, pair_weights_of(frac), true);
}

// Per 128-bit half of a 32-byte reference row, the SADs of the 8-byte
// source row at displacements 0..7 (low half) and 16..23 (high half): two
// multiple-SADs of 4-byte groups.
void sad_hscan16_8x8_avx2(const uint8_t *fenc, const uint8_t *ref, int ref_stride, uint16_t *sads) {
  __m256i sums = _mm256_setzero_si256();
  for (int y = 0; y < 8; y++) {
    const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(ref + y * ref_stride));
    const __m256i s = _mm256_broadcastq_epi64(load8(fenc + 16 * y));
    sums = _mm256_add_epi16(sums, _mm256_mpsadbw_epu8(r, s, 0));           // source bytes 0..3 at reference 0
    sums = _mm256_add_epi16(sums, _mm256_mpsadbw_epu8(r, s, 5 | 5 << 3));  // 4..7 at reference 4
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(sads), sums);
}

int mv_list_clamp_avx2(int32_t *dst, const int32_t *mvs, int count, uint32_t mv_min, uint32_t mv_max,
                       uint32_t skip_value) {
  return mv_list_clamp_groups(dst, mvs, count, mv_min, mv_max, skip_value);
}

int mv_list_round_clamp_avx2(int32_t *dst, const int32_t *mvs, int count, uint32_t mv_min, uint32_t mv_max,
                             uint32_t skip_value) {
  return mv_list_round_clamp_groups(dst, mvs, count, mv_min, mv_max, skip_value);
}

void cache_fill_4x4_avx2(int32_t *dst, int32_t value) { cache_fill_rows(dst, value); }

}  // namespace

void setup_mc_avx2(DspFunctions *t) {
  store_averaging(t, averaging_kernels_sse2);
  store_averaging(t, averaging_kernels_avx2);
  t->hpel_filter = hpel_filter_avx2;
  static const McChromaFn chroma[7] = {mc_chroma_8wide_avx2<8>, mc_chroma_8wide_avx2<4>, mc_chroma_4wide_avx2<8>,
                                       mc_chroma_4wide_avx2<4>, mc_chroma_4wide_avx2<2>, mc_chroma_2wide_avx2<4>,
                                       mc_chroma_2wide_avx2<2>};
  for (int k = 0; k < 7; k++) t->mc_chroma[k] = chroma[k];
  t->mc_chroma_8x8_packed = mc_chroma_8x8_packed_avx2;
  t->mv_list_clamp = mv_list_clamp_avx2;
  t->mv_list_round_clamp = mv_list_round_clamp_avx2;
  t->cache_fill_4x4 = cache_fill_4x4_avx2;
  t->sad_hscan16_8x8 = sad_hscan16_8x8_avx2;
}

}  // namespace oriel_ns
