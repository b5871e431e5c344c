// AVX2+BMI2 DC dequantisation and decimation kernels.
#include "common/dsp.h"
#include "x86/simd_setters.h"

namespace oriel_ns {

// No kernels yet: the slots keep what the earlier layers stored.
void setup_quant_avx2_bmi2(DspFunctions *) {}

}  // namespace oriel_ns
