// SSE4.1 motion-compensation kernels and the layer's motion-compensation
// setter: chroma interpolation by byte-pair multiply-add (a horizontal pass
// only when dy = 0), the candidate clamp and the cache fill; the averaging
// and half-pel kernels come from their own units.
#include <smmintrin.h>

#include "common/dsp.h"
#include "x86/mc_chroma_pair_ops.h"
#include "x86/mc_kernels.h"
#include "x86/mc_vector_ops.h"
#include "x86/simd_setters.h"

namespace oriel_ns {
namespace {

void mc_chroma_8x8_sse4(uint8_t *dst, int dst_stride, const uint8_t *src, int src_stride, int frac) {
  if (!frac) return chroma_copy<8, 8>(dst, dst_stride, src, src_stride);
  const PairWeights w = pair_weights_of(frac);
  chroma_pairs_8wide<8>(dst, dst_stride, src, src_stride, w, !w.upper_only);
}

void mc_chroma_8x8_packed_sse4(uint8_t *dst, const uint8_t *src, int src_stride, int frac) {
  mc_chroma_8x8_sse4(dst, 8, src, src_stride, frac);
}

// The smaller sizes filter both rows by multiplication (5 or 9 bytes of
// each row) and only the horizontal pass by byte pairs.
template <int W, int H>
void mc_chroma_sse4(uint8_t *dst, int dst_stride, const uint8_t *src, int src_stride, int frac) {
  if (!frac) return chroma_copy<W, H>(dst, dst_stride, src, src_stride);
  const PairWeights w = pair_weights_of(frac);
  if (!w.upper_only) return chroma_filter_multiply<W, H>(dst, dst_stride, src, src_stride, chroma_weights(frac));
  if (W == 8)
    chroma_pairs_8wide<H>(dst, dst_stride, src, src_stride, w, false);
  else
    chroma_pairs_4wide<H>(dst, dst_stride, src, src_stride, w, false);
}

template <int H>
void mc_chroma_2wide_sse4(uint8_t *dst, int dst_stride, const uint8_t *src, int src_stride, int frac) {
  if (!frac) return chroma_copy<2, H>(dst, dst_stride, src, src_stride);
  const PairWeights w = pair_weights_of(frac);
  chroma_pairs_2wide<H>(dst, dst_stride, src, src_stride, w, !w.upper_only);
}

int mv_list_clamp_sse4(int32_t *dst, const int32_t *mvs, int count, uint32_t mv_min, uint32_t mv_max,
                       uint32_t skip_value) {
  return mv_list_clamp_groups(dst, mvs, count, mv_min, mv_max, skip_value);
}

void cache_fill_4x4_sse4(int32_t *dst, int32_t value) { cache_fill_rows(dst, value); }

}  // namespace

// The SAD slots of the 16- and 8-wide sizes take the SSE2 kernels.
void setup_mc_sse4(DspFunctions *t) {
  store_averaging(t, averaging_kernels_sse2);
  store_averaging(t, averaging_kernels_sse4);
  t->hpel_filter = hpel_filter_sse4;
  static const McChromaFn chroma[7] = {mc_chroma_8x8_sse4,     mc_chroma_sse4<8, 4>, mc_chroma_sse4<4, 8>,
                                       mc_chroma_sse4<4, 4>,   mc_chroma_sse4<4, 2>, mc_chroma_2wide_sse4<4>,
                                       mc_chroma_2wide_sse4<2>};
  for (int k = 0; k < 7; k++) t->mc_chroma[k] = chroma[k];
  t->mc_chroma_8x8_packed = mc_chroma_8x8_packed_sse4;
  t->mv_list_clamp = mv_list_clamp_sse4;
  t->cache_fill_4x4 = cache_fill_4x4_sse4;
}

}  // namespace oriel_ns
