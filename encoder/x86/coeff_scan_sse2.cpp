// SSE2 coefficient-scan kernels, stored by setup_quant_sse2.
#include "common/dsp.h"
#include "x86/simd_setters.h"

namespace oriel_ns {

// No kernels yet: the slots keep what the earlier layers stored.
void setup_coeff_scan_sse2(DspFunctions *) {}

}  // namespace oriel_ns
