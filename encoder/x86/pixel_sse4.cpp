// SSE4.1 pixel-metric kernels: Hadamard costs on the byte multiply-add,
// the eight-displacement horizontal SAD scan, SSD, packed and chroma SADs,
// block statistics and intra costs. The SAD kernels of the block sizes and
// the copies are the SSE2 layer's.
#include "common/dsp.h"
#include "x86/pixel_kernels.h"
#include "x86/pixel_shared.h"
#include "x86/simd_setters.h"

namespace oriel_ns {

namespace {

// sads[d] = SAD of the 8x8 source against the reference block d columns to
// the right, d = 0..7. Per row, the eight-position four-byte difference sum
// compares source bytes 0..3 with the windows at 0..7 and bytes 4..7 with
// those at 4..11. Reads 8 source bytes and 16 reference bytes per row.
void sad_hscan8_8x8(const uint8_t *fenc, const uint8_t *ref, int ref_stride, uint16_t *sads) {
  __m128i sum = _mm_setzero_si128();
  for (int y = 0; y < 8; y++) {
    const __m128i f = load8(fenc + 16 * y), r = load16(ref + y * ref_stride);
    sum = _mm_add_epi16(sum, _mm_add_epi16(_mm_mpsadbw_epu8(r, f, 0), _mm_mpsadbw_epu8(r, f, 5)));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i *>(sads), sum);
}

}  // namespace

const PixelCmpFn satd_4x4_sse4 = satd_4x4_xmm;

void setup_pixel_sse4(DspFunctions *table) {
  store_pixel_kernels(table);
  table->sad_hscan8_8x8 = sad_hscan8_8x8;
}

}  // namespace oriel_ns
