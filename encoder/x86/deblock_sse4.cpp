// SSE4.1 deblocking kernels.
#include "common/dsp.h"
#include "x86/simd_setters.h"

namespace oriel_ns {

// No kernels yet: the slots keep what the earlier layers stored.
void setup_deblock_sse4(DspFunctions *) {}

}  // namespace oriel_ns
