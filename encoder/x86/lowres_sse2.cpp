// SSE2 lowres kernels: 8 half-resolution pixels per step and the AC energy
// of a macroblock from byte sums and multiply-adds.
#include <emmintrin.h>

#include "common/dsp.h"
#include "x86/lowres_ops.h"
#include "x86/simd_setters.h"

namespace oriel_ns {
namespace {

// Its row serves reduce_8 and the 16-wide rows of block_energy, so source rows may start at any
// byte offset, such as the odd offsets of the half-pel phases.
struct UnalignedLoad {
  static __m128i row(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
};

// Luma 16x16 energy (sum of squares minus the squared sum over 256) plus that of U and V 8x8 (over
// 64); a flat luma block of 10s gives 25600 - 2560 * 2560 / 256 = 0.
uint32_t ac_energy_mb_sse2(const uint8_t *luma, const uint8_t *u, const uint8_t *v, int luma_stride,
                           int chroma_stride) {
  return ac_energy_blocks<UnalignedLoad>(luma, u, v, luma_stride, chroma_stride);
}

void lowres_downscale_hpel_sse2(const uint8_t *src, uint8_t *dst0, uint8_t *dsth, uint8_t *dstv, uint8_t *dstc,
                                int src_stride, int dst_stride, int width, int height) {
  lowres_downscale_hpel_rows<UnalignedLoad>(src, dst0, dsth, dstv, dstc, src_stride, dst_stride, width, height);
}

void lowres_downscale_sse2(const uint8_t *src, uint8_t *dst, int src_stride, int dst_stride, int width, int height) {
  lowres_downscale_rows<UnalignedLoad>(src, dst, src_stride, dst_stride, width, height);
}

}  // namespace

// Overwrites only these three slots of the table; every other slot keeps what was stored there
// before.
void setup_lowres_sse2(DspFunctions *t) {
  t->ac_energy_mb = ac_energy_mb_sse2;
  t->lowres_downscale_hpel = lowres_downscale_hpel_sse2;
  t->lowres_downscale = lowres_downscale_sse2;
}

}  // namespace oriel_ns
