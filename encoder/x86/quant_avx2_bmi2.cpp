// AVX2+BMI2 DC dequantisation and 4x4 decimation kernels: one 256-bit
// register per block, variable shifts from BMI2.
#include <immintrin.h>

#include "common/dsp.h"
#include "x86/quant_kernels.h"
#include "x86/simd_setters.h"

namespace oriel_ns {

namespace {

__m256i load(const void *p) { return _mm256_loadu_si256(static_cast<const __m256i *>(p)); }

// The low 16 bits of the eight 32-bit lanes of a, then of b.
__m256i pack_low_halves(__m256i a, __m256i b) {
  a = _mm256_srai_epi32(_mm256_slli_epi32(a, 16), 16);
  b = _mm256_srai_epi32(_mm256_slli_epi32(b, 16), 16);
  return _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
}

// Sixteen coefficients times the row's first multiplier (its low 16 bits),
// scaled as the other dequantisation kernels; results keep their low 16 bits.
void dequant_4x4_dc_avx2_bmi2(int16_t *coefs, const int32_t *mf, int qp) {
  const int shift = qp / 6 - 6;
  const __m256i c = load(coefs);
  __m256i out;
  if (shift >= 0) {
    out = _mm256_sll_epi16(_mm256_mullo_epi16(c, _mm256_set1_epi16((int16_t)mf[0])), _mm_cvtsi32_si128(shift));
  } else {
    const __m256i m = _mm256_set1_epi32(mf[0] & 0xFFFF);
    const __m256i round = _mm256_set1_epi32(1 << (-shift - 1));
    const __m128i count = _mm_cvtsi32_si128(-shift);
    const __m256i lo = _mm256_madd_epi16(_mm256_cvtepi16_epi32(_mm256_castsi256_si128(c)), m);
    const __m256i hi = _mm256_madd_epi16(_mm256_cvtepi16_epi32(_mm256_extracti128_si256(c, 1)), m);
    out = pack_low_halves(_mm256_sra_epi32(_mm256_add_epi32(lo, round), count),
                          _mm256_sra_epi32(_mm256_add_epi32(hi, round), count));
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(coefs), out);
}

// Sixteen-bit mask of the nonzero words of v.
uint32_t nonzero_mask(__m256i v) {
  const __m256i is_zero = _mm256_cmpeq_epi16(v, _mm256_setzero_si256());
  const __m128i bytes = _mm_packs_epi16(_mm256_castsi256_si128(is_zero), _mm256_extracti128_si256(is_zero, 1));
  return ~(uint32_t)_mm_movemask_epi8(bytes) & 0xFFFF;
}

// Scores the 16 levels from index first (0 or 1) on; a magnitude above 1
// shows as c + 1 above 2, taken unsigned.
int decimate_4x4(const int16_t *coefs, int first) {
  const __m256i c = load(coefs);
  const __m256i over = _mm256_subs_epu16(_mm256_add_epi16(c, _mm256_set1_epi16(1)), _mm256_set1_epi16(2));
  if (nonzero_mask(over) >> first) return 9;
  return decimate_runs(nonzero_mask(c) >> first, kRunWeight4);
}

int decimate_score15_avx2_bmi2(const int16_t *coefs) { return decimate_4x4(coefs, 1); }
int decimate_score16_avx2_bmi2(const int16_t *coefs) { return decimate_4x4(coefs, 0); }

}  // namespace

void setup_quant_avx2_bmi2(DspFunctions *t) {
  t->dequant_4x4_dc = dequant_4x4_dc_avx2_bmi2;
  t->decimate_score15 = decimate_score15_avx2_bmi2;
  t->decimate_score16 = decimate_score16_avx2_bmi2;
}

}  // namespace oriel_ns
