// Setters of the instruction-set layers. Each stores a fixed list of kernels
// into named slots of the table, reads nothing and cannot fail; the layer
// order (cpu_layers.cpp) decides which of them run. Every setter lives in
// the unit named after it (setup_pixel_sse2 in pixel_sse2.cpp), compiled
// with that layer's instruction-set flags only.
#ifndef ORIEL_X86_SIMD_SETTERS_H
#define ORIEL_X86_SIMD_SETTERS_H

namespace oriel_ns {

struct DspFunctions;

void setup_pixel_sse2(DspFunctions *table);
void setup_mc_sse2(DspFunctions *table);
void setup_deblock_sse2(DspFunctions *table);
void setup_quant_sse2(DspFunctions *table);
void setup_intra_pred_sse2(DspFunctions *table);
void setup_lowres_sse2(DspFunctions *table);
void setup_cabac_coder_sse2(DspFunctions *table);
void setup_coeff_scan_sse2_lzcnt(DspFunctions *table);

void setup_pixel_sse4(DspFunctions *table);
void setup_mc_sse4(DspFunctions *table);
void setup_deblock_sse4(DspFunctions *table);
void setup_quant_sse4(DspFunctions *table);
void setup_intra_pred_sse4(DspFunctions *table);
void setup_lowres_sse4(DspFunctions *table);
void setup_coeff_scan_sse4_lzcnt(DspFunctions *table);

void setup_pixel_avx2(DspFunctions *table);
void setup_mc_avx2(DspFunctions *table);
void setup_deblock_avx2(DspFunctions *table);
void setup_quant_avx2(DspFunctions *table);
void setup_intra_pred_avx2(DspFunctions *table);
void setup_lowres_avx2(DspFunctions *table);
void setup_quant_avx2_extra(DspFunctions *table);
void setup_coeff_scan_avx2_lzcnt(DspFunctions *table);
void setup_deblock_strength_avx2_bmi2(DspFunctions *table);
void setup_quant_avx2_bmi2(DspFunctions *table);

void setup_cabac_coder_bmi2(DspFunctions *table);

// The coefficient-scan share of setup_quant_sse2 and setup_quant_sse4,
// whose kernels have units of their own.
void setup_coeff_scan_sse2(DspFunctions *table);
void setup_coeff_scan_sse4(DspFunctions *table);

}  // namespace oriel_ns

#endif
