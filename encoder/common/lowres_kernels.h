// Portable kernels of the lowres build and of the adaptive-quantisation energy.
#ifndef ORIEL_COMMON_LOWRES_KERNELS_H
#define ORIEL_COMMON_LOWRES_KERNELS_H

#include <cstdint>

namespace oriel_ns {

// 2:1 reduction in both directions: each output sample averages a 2x2 square,
// first vertically, then horizontally, rounding up at each step. width and
// height are the output size.
void lowres_downscale_c(const uint8_t *src, uint8_t *dst, int src_stride, int dst_stride, int width, int height);

// The whole-sample plane and the three half-sample planes in one pass: the
// same reduction with the source shifted by one sample horizontally (dsth),
// vertically (dstv) or both (dstc). Reads one source column and row beyond
// 2 x width by 2 x height.
void lowres_downscale_hpel_c(const uint8_t *src, uint8_t *dst0, uint8_t *dsth, uint8_t *dstv, uint8_t *dstc,
                             int src_stride, int dst_stride, int width, int height);

// AC energy of a macroblock: 16x16 luma plus two 8x8 chroma blocks.
uint32_t ac_energy_mb_c(const uint8_t *luma, const uint8_t *u, const uint8_t *v, int luma_stride, int chroma_stride);

}  // namespace oriel_ns

#endif
