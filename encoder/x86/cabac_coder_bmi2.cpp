// CABAC coder kernels with BMI2.
#include "common/dsp.h"
#include "x86/simd_setters.h"

namespace oriel_ns {

// No kernels yet: the slots keep what the earlier layers stored.
void setup_cabac_coder_bmi2(DspFunctions *) {}

}  // namespace oriel_ns
