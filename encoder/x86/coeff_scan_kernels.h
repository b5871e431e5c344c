// Coefficient-scan kernels that more than one layer's setter stores, and the
// constant tables of the byte-shuffle kernels.
#ifndef ORIEL_X86_COEFF_SCAN_KERNELS_H
#define ORIEL_X86_COEFF_SCAN_KERNELS_H

#include <cstdint>

#include "common/dsp.h"

namespace oriel_ns {

// Block categories by the number of coefficients their last-position slot scans.
constexpr int kCategories16[] = {CAT_LUMA_DC, CAT_LUMA_4x4, CAT_CB_DC, CAT_CB_4x4, CAT_CR_DC, CAT_CR_4x4};
constexpr int kCategories15[] = {CAT_LUMA_AC, CAT_CHROMA_AC, CAT_CB_AC, CAT_CR_AC};
constexpr int kCategories64[] = {CAT_LUMA_8x8, CAT_CB_8x8, CAT_CR_8x8};

// Bit-scan kernels (SSE2 layer, reused by the SSE4.1 layer).
int coeff_last_luma_dc_sse2(const int16_t *coefs);
int coeff_last_luma_ac_sse2(const int16_t *coefs);
int coeff_count_luma_4x4_sse2(const int16_t *coefs, int *last);

// LZCNT kernels (SSE2+LZCNT, reused by SSE4.1+LZCNT and AVX2+LZCNT).
int coeff_last_luma_dc_sse2_lzcnt(const int16_t *coefs);
int coeff_last_luma_ac_sse2_lzcnt(const int16_t *coefs);
int coeff_last_chroma_dc_sse2_lzcnt(const int16_t *coefs);
int coeff_last_luma_8x8_sse2_lzcnt(const int16_t *coefs);

struct CoeffScanTables {
  // For an 8-bit mask of nonzero lanes: the byte offsets 2k of the set lanes
  // k from the highest down, then 0.
  uint8_t level_run_shuffle[256][8];
  // The same for four lanes, padded with 128 (a shuffle control giving 0).
  uint8_t level_run_shuffle_4[16][4];
  uint8_t popcount[256];
};
extern const CoeffScanTables coeff_scan_tables;

}  // namespace oriel_ns

#endif
