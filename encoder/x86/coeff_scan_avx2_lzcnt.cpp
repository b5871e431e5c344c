// AVX2+LZCNT coefficient-scan kernels: one 256-bit load per 16 levels, the
// last index by a leading-zero count (31 - lzcnt(0) is -1 for an empty block).
#include <immintrin.h>

#include <cstdint>

#include "common/dsp.h"
#include "x86/coeff_scan_kernels.h"
#include "x86/coeff_scan_masks.h"
#include "x86/coeff_scan_shuffle.h"
#include "x86/simd_setters.h"

namespace oriel_ns {
namespace {

__m256i load_16(const int16_t *coefs) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(coefs)); }

// Bit i set when level i of v is nonzero: the compare packed to bytes holds
// levels 0..7 in quadword 0 and 8..15 in quadword 2.
uint32_t nonzero_mask(__m256i v) {
  const __m256i zero = _mm256_cmpeq_epi16(v, _mm256_setzero_si256());
  const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi16(zero, zero), 0x08);
  return ~static_cast<uint32_t>(_mm256_movemask_epi8(packed)) & 0xffff;
}

// The same for the 32 levels of a and b.
uint32_t nonzero_mask_32(__m256i a, __m256i b) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i packed = _mm256_packs_epi16(_mm256_cmpeq_epi16(a, zero), _mm256_cmpeq_epi16(b, zero));
  return ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_permute4x64_epi64(packed, 0xd8)));
}

int last_of(uint32_t mask) { return 31 - static_cast<int>(_lzcnt_u32(mask)); }

int coeff_last_luma_dc_avx2_lzcnt(const int16_t *coefs) {
  if (coefs[15]) return 15;
  return last_of(nonzero_mask(load_16(coefs)));
}

int coeff_last_luma_8x8_avx2_lzcnt(const int16_t *coefs) {
  if (coefs[63]) return 63;
  const uint32_t upper = nonzero_mask_32(load_16(coefs + 32), load_16(coefs + 48));
  if (upper) return 32 + last_of(upper);
  return last_of(nonzero_mask_32(load_16(coefs), load_16(coefs + 16)));
}

int level_run_16(__m256i v, uint32_t mask, RunLevel *out) {
  return store_levels_16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1), mask, out);
}

int coeff_level_run_luma_dc_avx2_lzcnt(const int16_t *coefs, RunLevel *out) {
  const __m256i v = load_16(coefs);
  const uint32_t mask = nonzero_mask(v);
  if (!mask) return no_levels(out);
  out->last = last_of(mask);
  out->mask = mask;
  return level_run_16(v, mask, out);
}

// From the block's DC place, one before the 15 AC levels; its lane is masked out.
int coeff_level_run_luma_ac_avx2_lzcnt(const int16_t *coefs, RunLevel *out) {
  const __m256i v = load_16(coefs - 1);
  const uint32_t mask = nonzero_mask(v) & ~1u;
  if (!mask) return no_levels(out);
  out->last = last_of(mask) - 1;
  out->mask = mask >> 1;
  return level_run_16(v, mask, out);
}

int coeff_level_run_chroma_dc_avx2_lzcnt(const int16_t *coefs, RunLevel *out) {
  const uint32_t mask = nonzero_mask_4(coefs);
  if (!mask) return no_levels(out);
  out->last = last_of(mask);
  out->mask = mask;
  return store_levels_4(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(coefs)), mask, out);
}

int coeff_count_luma_4x4_avx2_lzcnt(const int16_t *coefs, int *last) {
  const uint32_t mask = nonzero_mask(load_16(coefs));
  *last = last_of(mask);
  return coeff_scan_tables.popcount[mask & 0xff] + coeff_scan_tables.popcount[mask >> 8];
}

}  // namespace

// The 15- and 4-level scans are the SSE2+LZCNT kernels: one 128-bit load
// already covers them.
void setup_coeff_scan_avx2_lzcnt(DspFunctions *t) {
  for (int c : kCategories16) t->coeff_last[c] = coeff_last_luma_dc_avx2_lzcnt;
  for (int c : kCategories15) t->coeff_last[c] = coeff_last_luma_ac_sse2_lzcnt;
  t->coeff_last[CAT_CHROMA_DC] = coeff_last_chroma_dc_sse2_lzcnt;
  for (int c : kCategories64) t->coeff_last[c] = coeff_last_luma_8x8_avx2_lzcnt;
  t->coeff_level_run[CAT_LUMA_DC] = t->coeff_level_run[CAT_LUMA_4x4] = coeff_level_run_luma_dc_avx2_lzcnt;
  t->coeff_level_run[CAT_LUMA_AC] = t->coeff_level_run[CAT_CHROMA_AC] = coeff_level_run_luma_ac_avx2_lzcnt;
  t->coeff_level_run[CAT_CHROMA_DC] = coeff_level_run_chroma_dc_avx2_lzcnt;
  t->coeff_count_luma_4x4 = coeff_count_luma_4x4_avx2_lzcnt;
}

}  // namespace oriel_ns
