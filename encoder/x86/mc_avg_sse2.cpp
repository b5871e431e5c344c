// SSE2 averaging kernels: fully unrolled blocks of two rows per step; the
// 12-wide blocks store 16-byte rows, zero past column 11.
#include <emmintrin.h>

#include "x86/mc_avg_ops.h"
#include "x86/mc_kernels.h"

namespace oriel_ns {
namespace {

template <int W, int H>
void avg_sse2(uint8_t *dst, int dst_stride, const uint8_t *a, int a_stride, const uint8_t *b, int b_stride) {
  avg_block<W, H, true>(dst, dst_stride, a, a_stride, b, b_stride);
}

template <int W, int H>
int sad_avg_sse2(const uint8_t *src, int src_stride, const uint8_t *r1, int stride1, const uint8_t *r2, int stride2) {
  return sad_avg_block<W, H>(src, src_stride, r1, stride1, r2, stride2);
}

void avg_wxh_sse2(uint8_t *dst, int dst_stride, const uint8_t *a, int a_stride, const uint8_t *b, int b_stride,
                  int width, int height) {
  avg_any(dst, dst_stride, a, a_stride, b, b_stride, width, height);
}

}  // namespace

// The 8-wide extended entries of the 4-wide sizes are the 8x8 and 8x4 kernels.
const AveragingKernels averaging_kernels_sse2 = {
    {avg_sse2<16, 16>, avg_sse2<16, 8>, avg_sse2<8, 16>, avg_sse2<8, 8>, avg_sse2<8, 4>, avg_sse2<4, 8>,
     avg_sse2<4, 4>},
    {avg_sse2<16, 17>, avg_sse2<20, 16>, avg_sse2<16, 9>, avg_sse2<20, 8>, avg_sse2<8, 17>, avg_sse2<12, 16>,
     avg_sse2<8, 9>, avg_sse2<12, 8>, avg_sse2<8, 5>, avg_sse2<12, 4>, avg_sse2<4, 9>, avg_sse2<8, 8>, avg_sse2<4, 5>,
     avg_sse2<8, 4>, avg_sse2<4, 3>, avg_sse2<8, 2>},
    {sad_avg_sse2<16, 16>, sad_avg_sse2<16, 8>, sad_avg_sse2<8, 16>, sad_avg_sse2<8, 8>, sad_avg_sse2<8, 4>,
     sad_avg_sse2<4, 8>, sad_avg_sse2<4, 4>},
    avg_wxh_sse2,
};

}  // namespace oriel_ns
