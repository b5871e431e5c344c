// SSE4.1 intra-prediction kernels, intra SAD costs and the 8x8 edge filter.
#include "common/dsp.h"
#include "x86/simd_setters.h"

namespace oriel_ns {

// No kernels yet: the slots keep what the earlier layers stored.
void setup_intra_pred_sse4(DspFunctions *) {}

}  // namespace oriel_ns
