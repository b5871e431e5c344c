// Pixel kernels that a later layer's setter stores again: each is defined
// once, in the unit of the layer it belongs to, and only its address is
// shared. Arrays are indexed by the block-size index k (16x16 .. 4x4).
#ifndef ORIEL_X86_PIXEL_KERNELS_H
#define ORIEL_X86_PIXEL_KERNELS_H

#include "common/dsp.h"

namespace oriel_ns {

// SSE2 kernels, kept by the SSE4.1 setter and partly by the AVX2 setter.
extern const PixelCopyFn copy_sse2[7];
extern const PixelCmpFn sad_sse2[7];
extern const SadX4Fn sad_x4_sse2[7];
extern const SadX3Fn sad_x3_sse2[7];
extern const PixelCmpFn ssd_8x8_sse2, ssd_4x4_sse2;
extern const PixelCopyFn copy_packed_16x16_sse2, copy_packed_8x8_sse2, copy_packed_4x4_sse2;
extern const CopySaveEdgesFn copy_16x16_save_edges_sse2, copy_8x8_save_edges_sse2;
extern const CopyToStride16Fn copy_8x8_to_stride16_sse2;

// The SSE4.1 4x4 SATD, which the AVX2 setter stores too.
extern const PixelCmpFn satd_4x4_sse4;

}  // namespace oriel_ns

#endif
