// Instruction-set setters whose kernels have not been written yet. Each one
// stores nothing, so the slots keep the portable kernels; a layer's own unit
// takes over its setters from this file as its kernels arrive.
#include "x86/simd_setters.h"

namespace oriel_ns {

void setup_pixel_sse2(DspFunctions *) {}
void setup_mc_sse2(DspFunctions *) {}
void setup_deblock_sse2(DspFunctions *) {}
void setup_quant_sse2(DspFunctions *) {}
void setup_intra_pred_sse2(DspFunctions *) {}
void setup_lowres_sse2(DspFunctions *) {}
void setup_cabac_coder_sse2(DspFunctions *) {}
void setup_coeff_scan_sse2_lzcnt(DspFunctions *) {}

void setup_pixel_sse4(DspFunctions *) {}
void setup_mc_sse4(DspFunctions *) {}
void setup_deblock_sse4(DspFunctions *) {}
void setup_quant_sse4(DspFunctions *) {}
void setup_intra_pred_sse4(DspFunctions *) {}
void setup_lowres_sse4(DspFunctions *) {}
void setup_coeff_scan_sse4_lzcnt(DspFunctions *) {}

void setup_pixel_avx2(DspFunctions *) {}
void setup_mc_avx2(DspFunctions *) {}
void setup_deblock_avx2(DspFunctions *) {}
void setup_quant_avx2(DspFunctions *) {}
void setup_intra_pred_avx2(DspFunctions *) {}
void setup_lowres_avx2(DspFunctions *) {}
void setup_quant_avx2_extra(DspFunctions *) {}
void setup_coeff_scan_avx2_lzcnt(DspFunctions *) {}
void setup_deblock_strength_avx2_bmi2(DspFunctions *) {}
void setup_quant_avx2_bmi2(DspFunctions *) {}

void setup_cabac_coder_bmi2(DspFunctions *) {}

}  // namespace oriel_ns
