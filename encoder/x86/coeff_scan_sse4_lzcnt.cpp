// Coefficient-scan kernels with LZCNT in the SSE4.1 layer.
#include "common/dsp.h"
#include "x86/simd_setters.h"

namespace oriel_ns {

// No kernels yet: the slots keep what the earlier layers stored.
void setup_coeff_scan_sse4_lzcnt(DspFunctions *) {}

}  // namespace oriel_ns
