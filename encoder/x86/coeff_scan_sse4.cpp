// SSE4.1 coefficient-scan kernels, stored by setup_quant_sse4: the 64-level
// last-position scan, and level/run kernels that compact the nonzero levels
// with byte shuffles instead of a loop.
#include <smmintrin.h>

#include <cstdint>

#include "common/dsp.h"
#include "x86/coeff_scan_kernels.h"
#include "x86/coeff_scan_masks.h"
#include "x86/coeff_scan_shuffle.h"
#include "x86/simd_setters.h"

namespace oriel_ns {
namespace {

constexpr CoeffScanTables build_tables() {
  CoeffScanTables t{};
  for (int mask = 0; mask < 256; mask++) {
    int n = 0;
    for (int k = 7; k >= 0; k--)
      if (mask & (1 << k)) t.level_run_shuffle[mask][n++] = static_cast<uint8_t>(2 * k);
    t.popcount[mask] = static_cast<uint8_t>(n);
  }
  for (int mask = 0; mask < 16; mask++) {
    int n = 0;
    for (int k = 3; k >= 0; k--)
      if (mask & (1 << k)) t.level_run_shuffle_4[mask][n++] = static_cast<uint8_t>(2 * k);
    for (; n < 4; n++) t.level_run_shuffle_4[mask][n] = 128;
  }
  return t;
}

int highest_bit(uint32_t mask) { return 31 - __builtin_clz(mask); }

int coeff_level_run_luma_dc_sse4(const int16_t *coefs, RunLevel *out) {
  const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(coefs));
  const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(coefs + 8));
  const uint32_t mask = nonzero_mask_16(coefs);
  if (!mask) return no_levels(out);
  out->last = highest_bit(mask);
  out->mask = mask;
  return store_levels_16(lo, hi, mask, out);
}

// From the block's DC place, one before the 15 AC levels; its lane is masked out.
int coeff_level_run_luma_ac_sse4(const int16_t *coefs, RunLevel *out) {
  const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(coefs - 1));
  const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(coefs + 7));
  const uint32_t mask = nonzero_mask_16(coefs - 1) & ~1u;
  if (!mask) return no_levels(out);
  out->last = highest_bit(mask) - 1;
  out->mask = mask >> 1;
  return store_levels_16(lo, hi, mask, out);
}

int coeff_level_run_chroma_dc_sse4(const int16_t *coefs, RunLevel *out) {
  const __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(coefs));
  const uint32_t mask = nonzero_mask_4(coefs);
  if (!mask) return no_levels(out);
  out->last = highest_bit(mask);
  out->mask = mask;
  return store_levels_4(c, mask, out);
}

// The upper 32 levels first: most 8x8 blocks end there or nowhere.
int coeff_last_luma_8x8_sse4(const int16_t *coefs) {
  const uint32_t upper = nonzero_mask_16(coefs + 32) | nonzero_mask_16(coefs + 48) << 16;
  if (upper) return 32 + highest_bit(upper);
  const uint32_t lower = nonzero_mask_16(coefs) | nonzero_mask_16(coefs + 16) << 16;
  return lower ? highest_bit(lower) : -1;
}

}  // namespace

constexpr CoeffScanTables kTables = build_tables();
const CoeffScanTables coeff_scan_tables = kTables;

// The 16- and 15-level scans and the count have nothing faster here than the
// SSE2 bit scans.
void setup_coeff_scan_sse4(DspFunctions *t) {
  for (int c : kCategories16) t->coeff_last[c] = coeff_last_luma_dc_sse2;
  for (int c : kCategories15) t->coeff_last[c] = coeff_last_luma_ac_sse2;
  for (int c : kCategories64) t->coeff_last[c] = coeff_last_luma_8x8_sse4;
  t->coeff_level_run[CAT_LUMA_DC] = t->coeff_level_run[CAT_LUMA_4x4] = coeff_level_run_luma_dc_sse4;
  t->coeff_level_run[CAT_LUMA_AC] = t->coeff_level_run[CAT_CHROMA_AC] = coeff_level_run_luma_ac_sse4;
  t->coeff_level_run[CAT_CHROMA_DC] = coeff_level_run_chroma_dc_sse4;
  t->coeff_count_luma_4x4 = coeff_count_luma_4x4_sse2;
}

}  // namespace oriel_ns
