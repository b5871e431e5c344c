// SSE2 pixel-metric kernels: copies, SAD (one, three or four references),
// SSD, SATD, SA8D, block mean and deviation, intra costs.
#include "common/dsp.h"
#include "x86/pixel_kernels.h"
#include "x86/pixel_shared.h"
#include "x86/simd_setters.h"

namespace oriel_ns {

namespace {

// The packed copies move the block as one run; the 16x16 and 8x8 sources
// start on a 16-byte boundary.
template <int Bytes>
void copy_packed_aligned(uint8_t *dst, int, const uint8_t *src, int) {
  for (int i = 0; i < Bytes; i += 16)
    store16(dst + i, _mm_load_si128(reinterpret_cast<const __m128i *>(src + i)));
}
void copy_packed_4x4(uint8_t *dst, int, const uint8_t *src, int) { store16(dst, load16(src)); }

}  // namespace

const PixelCopyFn copy_sse2[7] = {copy_xmm<16, 16>, copy_xmm<16, 8>, copy_xmm<8, 16>, copy_xmm<8, 8>,
                                  copy_xmm<8, 4>,   copy_xmm<4, 8>,  copy_xmm<4, 4>};
const PixelCmpFn sad_sse2[7] = {sad_xmm<16, 16>, sad_xmm<16, 8>, sad_xmm<8, 16>, sad_xmm<8, 8>,
                                sad_xmm<8, 4>,   sad_xmm<4, 8>,  sad_xmm<4, 4>};
const SadX4Fn sad_x4_sse2[7] = {sad_x4_xmm<16, 16>, sad_x4_xmm<16, 8>, sad_x4_xmm<8, 16>, sad_x4_xmm<8, 8>,
                                sad_x4_xmm<8, 4>,   sad_x4_xmm<4, 8>,  sad_x4_xmm<4, 4>};
const SadX3Fn sad_x3_sse2[7] = {sad_x3_xmm<16, 16>, sad_x3_xmm<16, 8>, sad_x3_xmm<8, 16>, sad_x3_xmm<8, 8>,
                                sad_x3_xmm<8, 4>,   sad_x3_xmm<4, 8>,  sad_x3_xmm<4, 4>};
const PixelCmpFn ssd_8x8_sse2 = ssd_xmm<8, 8>;
const PixelCmpFn ssd_4x4_sse2 = ssd_xmm<4, 4>;
const PixelCopyFn copy_packed_16x16_sse2 = copy_packed_aligned<256>;
const PixelCopyFn copy_packed_8x8_sse2 = copy_packed_aligned<64>;
const PixelCopyFn copy_packed_4x4_sse2 = copy_packed_4x4;
const CopySaveEdgesFn copy_16x16_save_edges_sse2 = copy_save_edges_xmm<16>;
const CopySaveEdgesFn copy_8x8_save_edges_sse2 = copy_save_edges_xmm<8>;
const CopyToStride16Fn copy_8x8_to_stride16_sse2 = copy_8x8_to_stride16_xmm;

void setup_pixel_sse2(DspFunctions *table) { store_pixel_kernels(table); }

}  // namespace oriel_ns
