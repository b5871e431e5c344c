// SSE2 pixel-metric kernels (copies, SAD, SATD, SSD, intra costs).
#include "common/dsp.h"
#include "x86/simd_setters.h"

namespace oriel_ns {

// No kernels yet: the slots keep what the earlier layers stored.
void setup_pixel_sse2(DspFunctions *table) {
  table->intra_satd_16x16[3] = nullptr;  // no layer has a plane kernel
}

}  // namespace oriel_ns
