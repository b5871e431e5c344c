// SSE4.1 averaging kernels: rows in pairs with a last single row for odd
// heights, every row written exactly to its width.
#include <smmintrin.h>

#include "x86/mc_avg_ops.h"
#include "x86/mc_kernels.h"

namespace oriel_ns {
namespace {

template <int W, int H>
void avg_sse4(uint8_t *dst, int dst_stride, const uint8_t *a, int a_stride, const uint8_t *b, int b_stride) {
  avg_block<W, H, false>(dst, dst_stride, a, a_stride, b, b_stride);
}

template <int W, int H>
int sad_avg_sse4(const uint8_t *src, int src_stride, const uint8_t *r1, int stride1, const uint8_t *r2, int stride2) {
  return sad_avg_block<W, H>(src, src_stride, r1, stride1, r2, stride2);
}

void avg_wxh_sse4(uint8_t *dst, int dst_stride, const uint8_t *a, int a_stride, const uint8_t *b, int b_stride,
                  int width, int height) {
  avg_any(dst, dst_stride, a, a_stride, b, b_stride, width, height);
}

}  // namespace

// The SAD slots of the 16- and 8-wide sizes have the SSE2 kernels.
const AveragingKernels averaging_kernels_sse4 = {
    {avg_sse4<16, 16>, avg_sse4<16, 8>, avg_sse4<8, 16>, avg_sse4<8, 8>, avg_sse4<8, 4>, avg_sse4<4, 8>,
     avg_sse4<4, 4>},
    {avg_sse4<16, 17>, avg_sse4<20, 16>, avg_sse4<16, 9>, avg_sse4<20, 8>, avg_sse4<8, 17>, avg_sse4<12, 16>,
     avg_sse4<8, 9>, avg_sse4<12, 8>, avg_sse4<8, 5>, avg_sse4<12, 4>, avg_sse4<4, 9>, avg_sse4<8, 8>, avg_sse4<4, 5>,
     avg_sse4<8, 4>, avg_sse4<4, 3>, avg_sse4<8, 2>},
    {nullptr, nullptr, nullptr, nullptr, nullptr, sad_avg_sse4<4, 8>, sad_avg_sse4<4, 4>},
    avg_wxh_sse4,
};

}  // namespace oriel_ns
