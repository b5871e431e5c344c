// AVX2 transform, quantisation and zig-zag kernels.
#include "common/dsp.h"
#include "x86/simd_setters.h"

namespace oriel_ns {

// No kernels yet: the slots keep what the earlier layers stored.
void setup_quant_avx2(DspFunctions *) {}
void setup_quant_avx2_extra(DspFunctions *) {}

}  // namespace oriel_ns
