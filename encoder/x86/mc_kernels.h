// Motion-compensation kernels stored by a setter of another unit: the
// averaging kernels (by the motion-compensation setter of their own layer
// and, for the SSE2 ones, of the later layers) and the half-pel filters.
#ifndef ORIEL_X86_MC_KERNELS_H
#define ORIEL_X86_MC_KERNELS_H

#include <cstdint>

#include "common/dsp.h"

namespace oriel_ns {

// The averaging slots of one layer, in the table's order.
struct AveragingKernels {
  AvgFn avg[7];
  AvgFn avg_ext[16];
  SadAvgFn sad_avg[7];
  AvgWxhFn avg_wxh;
};
extern const AveragingKernels averaging_kernels_sse2;
extern const AveragingKernels averaging_kernels_sse4;
void avg_wxh_avx2(uint8_t *dst, int dst_stride, const uint8_t *a, int a_stride, const uint8_t *b, int b_stride,
                  int width, int height);

void hpel_filter_sse2(uint8_t *dsth, uint8_t *dstv, uint8_t *dstc, const uint8_t *src, int stride, int width,
                      int height, int16_t *tmp);
void hpel_filter_sse4(uint8_t *dsth, uint8_t *dstv, uint8_t *dstc, const uint8_t *src, int stride, int width,
                      int height, int16_t *tmp);
void hpel_filter_avx2(uint8_t *dsth, uint8_t *dstv, uint8_t *dstc, const uint8_t *src, int stride, int width,
                      int height, int16_t *tmp);

}  // namespace oriel_ns

#endif
