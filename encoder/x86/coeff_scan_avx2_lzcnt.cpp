// AVX2+LZCNT coefficient-scan kernels.
#include "common/dsp.h"
#include "x86/simd_setters.h"

namespace oriel_ns {

// No kernels yet: the slots keep what the earlier layers stored.
void setup_coeff_scan_avx2_lzcnt(DspFunctions *) {}

}  // namespace oriel_ns
