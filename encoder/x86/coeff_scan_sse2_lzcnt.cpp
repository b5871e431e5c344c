// Last-position kernels with LZCNT on SSE2: a block that ends in its final
// coefficient returns at once; otherwise 31 - lzcnt(mask) is the last index,
// and -1 for an empty block without a test of its own.
#include <immintrin.h>

#include <cstdint>

#include "common/dsp.h"
#include "x86/coeff_scan_kernels.h"
#include "x86/coeff_scan_masks.h"
#include "x86/simd_setters.h"

namespace oriel_ns {
namespace {

int last_of(uint32_t mask) { return 31 - static_cast<int>(_lzcnt_u32(mask)); }

}  // namespace

int coeff_last_luma_dc_sse2_lzcnt(const int16_t *coefs) {
  if (coefs[15]) return 15;
  return last_of(nonzero_mask_16(coefs));
}

int coeff_last_luma_ac_sse2_lzcnt(const int16_t *coefs) {
  if (coefs[14]) return 14;
  return last_of(nonzero_mask_15(coefs));
}

int coeff_last_chroma_dc_sse2_lzcnt(const int16_t *coefs) {
  if (coefs[3]) return 3;
  return last_of(nonzero_mask_4(coefs));
}

int coeff_last_luma_8x8_sse2_lzcnt(const int16_t *coefs) {
  if (coefs[63]) return 63;
  for (int base = 48; base > 0; base -= 16) {
    const uint32_t mask = nonzero_mask_16(coefs + base);
    if (mask) return base + last_of(mask);
  }
  return last_of(nonzero_mask_16(coefs));
}

void setup_coeff_scan_sse2_lzcnt(DspFunctions *t) {
  for (int c : kCategories16) t->coeff_last[c] = coeff_last_luma_dc_sse2_lzcnt;
  for (int c : kCategories15) t->coeff_last[c] = coeff_last_luma_ac_sse2_lzcnt;
  t->coeff_last[CAT_CHROMA_DC] = coeff_last_chroma_dc_sse2_lzcnt;
  for (int c : kCategories64) t->coeff_last[c] = coeff_last_luma_8x8_sse2_lzcnt;
}

}  // namespace oriel_ns
