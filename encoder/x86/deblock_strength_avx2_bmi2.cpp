// AVX2+BMI2 boundary strengths: the vertical edges (blocks in rows, the grid
// transposed) in the low half of one 256-bit vector, the horizontal edges in
// the high half, and the nonzero codes spread into bytes by bit deposit.
#include <immintrin.h>

#include "common/dsp.h"
#include "x86/deblock_strength_ops.h"
#include "x86/simd_setters.h"

namespace oriel_ns {
namespace {

__m256i halves(const uint8_t *low, const uint8_t *high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(load16(low)), load16(high), 1);
}

// 2 in byte 4i + j of each half where 2-bit field j of slice byte i is nonzero.
__m256i coded_strengths_256(uint32_t vertical, uint32_t horizontal) {
  auto spread = [](uint32_t slices, int i) { return static_cast<int>(_pdep_u32(slices >> (8 * i), 0x03030303)); };
  const __m256i v = _mm256_min_epu8(
      _mm256_setr_epi32(spread(vertical, 0), spread(vertical, 1), spread(vertical, 2), spread(vertical, 3),
                        spread(horizontal, 0), spread(horizontal, 1), spread(horizontal, 2), spread(horizontal, 3)),
      _mm256_set1_epi8(1));
  return _mm256_add_epi8(v, v);
}

void deblock_strength_avx2_bmi2(uint8_t bs[2][16], const uint32_t nnz[2], const int8_t ref[40],
                                const int16_t mv[40][2]) {
  // Pair i: block row 1 + i against its cells one column left (low half) and,
  // as horizontal edge i, against the cells one row up (high half).
  __m256i d[4];
  for (int i = 0; i < 4; i++) {
    const __m128i q = load16(mv_cell(mv, 1 + i, 1));
    d[i] = _mm256_subs_epi16(_mm256_inserti128_si256(_mm256_castsi128_si256(q), q, 1),
                             halves(mv_cell(mv, 1 + i, 0), mv_cell(mv, i, 1)));
  }
  __m256i a = _mm256_abs_epi8(_mm256_packs_epi16(d[0], d[1])), b = _mm256_abs_epi8(_mm256_packs_epi16(d[2], d[3]));
  a = _mm256_subs_epu8(a, _mm256_set1_epi8(3));
  b = _mm256_subs_epu8(b, _mm256_set1_epi8(3));
  const __m256i low = _mm256_set1_epi16(0xff);
  a = _mm256_and_si256(_mm256_or_si256(a, _mm256_srli_epi16(a, 8)), low);
  b = _mm256_and_si256(_mm256_or_si256(b, _mm256_srli_epi16(b, 8)), low);
  const __m256i steps = _mm256_packus_epi16(a, b);

  const __m128i q_refs = gather4(ref_cell(ref, 1, 1), ref_cell(ref, 2, 1), ref_cell(ref, 3, 1), ref_cell(ref, 4, 1));
  const __m128i left_refs = gather4(ref_cell(ref, 1, 0), ref_cell(ref, 2, 0), ref_cell(ref, 3, 0), ref_cell(ref, 4, 0));
  const __m128i up_refs = gather4(ref_cell(ref, 0, 1), ref_cell(ref, 1, 1), ref_cell(ref, 2, 1), ref_cell(ref, 3, 1));
  const __m256i refs = _mm256_xor_si256(_mm256_inserti128_si256(_mm256_castsi128_si256(q_refs), q_refs, 1),
                                        _mm256_inserti128_si256(_mm256_castsi128_si256(left_refs), up_refs, 1));
  __m256i strengths = _mm256_min_epu8(_mm256_or_si256(steps, refs), _mm256_set1_epi8(1));
  const uint64_t grid = nonzero_grid(nnz);
  if (grid)
    strengths = _mm256_max_epu8(strengths, coded_strengths_256(grid_slices(grid_left_or_right(grid), 1, 0),
                                                               grid_slices(grid_above_or_below(grid), 0, 1)));
  // The vertical half turned round to edge-major order.
  const __m256i order = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 1, 2, 3, 4, 5, 6, 7,
                                         8, 9, 10, 11, 12, 13, 14, 15);
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(bs[0]), _mm256_shuffle_epi8(strengths, order));
}

}  // namespace

void setup_deblock_strength_avx2_bmi2(DspFunctions *t) { t->deblock_strength = deblock_strength_avx2_bmi2; }

}  // namespace oriel_ns
