// SSE2 coefficient-scan kernels, stored by setup_quant_sse2: bit scans of the
// block's nonzero mask.
#include <emmintrin.h>

#include <cstdint>

#include "common/dsp.h"
#include "x86/coeff_scan_kernels.h"
#include "x86/coeff_scan_masks.h"
#include "x86/simd_setters.h"

namespace oriel_ns {
namespace {

// Index of the highest set bit, -1 for an empty mask.
int highest_bit(uint32_t mask) { return mask ? 31 - __builtin_clz(mask) : -1; }

// The levels of the set bits from the highest down; mask bit i stands for
// coefs[i].
int level_run(const int16_t *coefs, uint32_t mask, RunLevel *out) {
  out->last = highest_bit(mask);
  out->mask = mask;
  int count = 0;
  while (mask) {
    const int i = 31 - __builtin_clz(mask);
    out->levels[count++] = coefs[i];
    mask ^= 1u << i;
  }
  return count;
}

int coeff_level_run_luma_dc_sse2(const int16_t *coefs, RunLevel *out) {
  return level_run(coefs, nonzero_mask_16(coefs), out);
}
int coeff_level_run_luma_ac_sse2(const int16_t *coefs, RunLevel *out) {
  return level_run(coefs, nonzero_mask_15(coefs), out);
}
int coeff_level_run_chroma_dc_sse2(const int16_t *coefs, RunLevel *out) {
  return level_run(coefs, nonzero_mask_4(coefs), out);
}

}  // namespace

int coeff_last_luma_dc_sse2(const int16_t *coefs) { return highest_bit(nonzero_mask_16(coefs)); }
int coeff_last_luma_ac_sse2(const int16_t *coefs) { return highest_bit(nonzero_mask_15(coefs)); }

int coeff_count_luma_4x4_sse2(const int16_t *coefs, int *last) {
  const uint32_t mask = nonzero_mask_16(coefs);
  *last = highest_bit(mask);
  return coeff_scan_tables.popcount[mask & 0xff] + coeff_scan_tables.popcount[mask >> 8];
}

void setup_coeff_scan_sse2(DspFunctions *t) {
  for (int c : kCategories16) t->coeff_last[c] = coeff_last_luma_dc_sse2;
  for (int c : kCategories15) t->coeff_last[c] = coeff_last_luma_ac_sse2;
  t->coeff_level_run[CAT_LUMA_DC] = t->coeff_level_run[CAT_LUMA_4x4] = coeff_level_run_luma_dc_sse2;
  t->coeff_level_run[CAT_LUMA_AC] = t->coeff_level_run[CAT_CHROMA_AC] = coeff_level_run_luma_ac_sse2;
  t->coeff_level_run[CAT_CHROMA_DC] = coeff_level_run_chroma_dc_sse2;
  t->coeff_count_luma_4x4 = coeff_count_luma_4x4_sse2;
}

}  // namespace oriel_ns
