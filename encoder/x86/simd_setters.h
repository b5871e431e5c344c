// Setters of the instruction-set layers. Each stores a fixed list of kernels
// into named slots of the table, reads nothing and cannot fail; the builder
// decides which of them run.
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

}  // namespace oriel_ns

#endif
