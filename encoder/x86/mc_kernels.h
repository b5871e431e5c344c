// Motion-compensation kernels stored by a setter of another unit: the
// averaging kernels (by the motion-compensation setter of their own layer
// and, for the SSE2 ones, of the later layers) and the half-pel filters.
#ifndef ORIEL_X86_MC_KERNELS_H
#define ORIEL_X86_MC_KERNELS_H

#include <cstdint>

#include "common/dsp.h"

namespace oriel_ns {

// The averaging slots of one layer, in the table's order; a null entry
// stands for a slot the layer has no kernel of its own for.
struct AveragingKernels {
  AvgFn avg[7];
  AvgFn avg_ext[16];
  SadAvgFn sad_avg[7];
  AvgWxhFn avg_wxh;
};
extern const AveragingKernels averaging_kernels_sse2;
extern const AveragingKernels averaging_kernels_sse4;
extern const AveragingKernels averaging_kernels_avx2;

// Stores the non-null entries of k into their slots (static: each setter's
// unit has its own copy).
static inline void store_averaging(DspFunctions *t, const AveragingKernels &k) {
  for (int i = 0; i < 7; i++) {
    if (k.avg[i]) t->avg[i] = k.avg[i];
    if (k.sad_avg[i]) t->sad_avg[i] = k.sad_avg[i];
  }
  for (int i = 0; i < 16; i++)
    if (k.avg_ext[i]) t->avg_ext[i] = k.avg_ext[i];
  if (k.avg_wxh) t->avg_wxh = k.avg_wxh;
}

void hpel_filter_sse2(uint8_t *dsth, uint8_t *dstv, uint8_t *dstc, const uint8_t *src, int stride, int width,
                      int height, int16_t *tmp);
void hpel_filter_sse4(uint8_t *dsth, uint8_t *dstv, uint8_t *dstc, const uint8_t *src, int stride, int width,
                      int height, int16_t *tmp);
void hpel_filter_avx2(uint8_t *dsth, uint8_t *dstv, uint8_t *dstc, const uint8_t *src, int stride, int width,
                      int height, int16_t *tmp);

}  // namespace oriel_ns

#endif
