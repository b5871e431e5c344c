// SSE4.1 lowres kernels: the SSE2 algorithms with the SSE3 unaligned load.
#include <pmmintrin.h>

#include "common/dsp.h"
#include "x86/lowres_ops.h"
#include "x86/simd_setters.h"

namespace oriel_ns {
namespace {

// _mm_lddqu_si128 is the SSE3 unaligned load; it returns the same 16 bytes as _mm_loadu_si128, so
// these kernels give the SSE2 results.
struct Sse3Load {
  static __m128i row(const uint8_t *p) { return _mm_lddqu_si128(reinterpret_cast<const __m128i *>(p)); }
};

uint32_t ac_energy_mb_sse4(const uint8_t *luma, const uint8_t *u, const uint8_t *v, int luma_stride,
                           int chroma_stride) {
  return ac_energy_blocks<Sse3Load>(luma, u, v, luma_stride, chroma_stride);
}

// Eight pixels of each of the four phases per step; a width that is not a multiple of 8 ends
// through lowres_downscale_hpel_c, one row at a time.
void lowres_downscale_hpel_sse4(const uint8_t *src, uint8_t *dst0, uint8_t *dsth, uint8_t *dstv, uint8_t *dstc,
                                int src_stride, int dst_stride, int width, int height) {
  lowres_downscale_hpel_rows<Sse3Load>(src, dst0, dsth, dstv, dstc, src_stride, dst_stride, width, height);
}

void lowres_downscale_sse4(const uint8_t *src, uint8_t *dst, int src_stride, int dst_stride, int width, int height) {
  lowres_downscale_rows<Sse3Load>(src, dst, src_stride, dst_stride, width, height);
}

}  // namespace

// Writes the same three slots as the SSE2 setter, so whichever of the two runs last decides them.
void setup_lowres_sse4(DspFunctions *t) {
  t->ac_energy_mb = ac_energy_mb_sse4;
  t->lowres_downscale_hpel = lowres_downscale_hpel_sse4;
  t->lowres_downscale = lowres_downscale_sse4;
}

}  // namespace oriel_ns
