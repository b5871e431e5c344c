// AVX2 deblocking edge filters: the byte filters on 128-bit vectors, and the
// strong luma filter with its 16 lines in one 256-bit vector of 16-bit lanes.
#include <immintrin.h>

#include "common/dsp.h"
#include "x86/deblock_edge_ops.h"
#include "x86/simd_setters.h"

namespace oriel_ns {
namespace {

// A 256-bit version of the 16-bit lane operation set, with the same names as Words128. This lets
// luma_strong_filter_lanes filter all 16 lines at once instead of as two halves of 8.
struct Words256 {
  using V = __m256i;
  static V add(V a, V b) { return _mm256_add_epi16(a, b); }
  static V sub(V a, V b) { return _mm256_sub_epi16(a, b); }
  // a < b via a signed compare with the arguments swapped. It is exact because every lane is a
  // widened byte or an absolute difference of two, so all values lie in 0..255.
  static V less(V a, V b) { return _mm256_cmpgt_epi16(b, a); }
  static V both(V a, V b) { return _mm256_and_si256(a, b); }
  // Returns a where the mask is set and b elsewhere. blendv tests each byte's top bit, and the
  // compare masks fill whole 16-bit lanes, so both bytes of a lane take the same side.
  static V pick(V mask, V a, V b) { return _mm256_blendv_epi8(b, a, mask); }
  static V splat(int v) { return _mm256_set1_epi16(static_cast<int16_t>(v)); }
  static V abs(V v) { return _mm256_abs_epi16(v); }
  template <int n>
  static V shift_right(V v) {
    // A logical shift is exact here because every sum is nonnegative. The largest is 8 * 255 + 4 =
    // 2044, which still fits a signed 16-bit lane.
    return _mm256_srli_epi16(v, n);
  }
  static bool any(V mask) { return _mm256_movemask_epi8(mask) != 0; }
};

// Rows p3 .. q3 of 16 lines, filtered in one vector.
StrongFilterRows luma_strong_filter_256(__m128i rows[8], int alpha, int beta) {
  __m256i w[8];
  // Each row of 16 bytes widens into 16 words, so line n of the edge sits in lane n.
  for (int k = 0; k < 8; k++) w[k] = _mm256_cvtepu8_epi16(rows[k]);
  const StrongFilterRows done = luma_strong_filter_lanes<Words256>(w, alpha, beta);
  for (int k = 1; done != kNoRows && k < 7; k++)
    rows[k] = _mm_packus_epi16(_mm256_castsi256_si128(w[k]), _mm256_extracti128_si256(w[k], 1));
  // One result covers all 16 lines, unlike luma_strong_filter16's two-bit code per half.
  return done;
}

// The byte kernels already hold 16 luma lines in a 128-bit vector, so these entries use the shared
// filters unchanged.
void deblock_luma_vedge_avx2(uint8_t *pix, int stride, int alpha, int beta, const int8_t *tc) {
  luma_normal_vedge(pix, stride, alpha, beta, tc);
}
void deblock_luma_hedge_avx2(uint8_t *pix, int stride, int alpha, int beta, const int8_t *tc) {
  luma_normal_hedge(pix, stride, alpha, beta, tc);
}
void deblock_chroma_vedge_avx2(uint8_t *pix, int stride, int alpha, int beta, const int8_t *tc) {
  chroma_normal_vedge_bytes(pix, stride, alpha, beta, tc);
}
void deblock_chroma_hedge_avx2(uint8_t *pix, int stride, int alpha, int beta, const int8_t *tc) {
  chroma_normal_hedge_bytes(pix, stride, alpha, beta, tc);
}

// Written back only when a line passes the gate.
void deblock_luma_intra_vedge_avx2(uint8_t *pix, int stride, int alpha, int beta) {
  if (!alpha || !beta) return;
  __m128i col[8];
  transpose_16x8(pix - 4, stride, col);
  // Vertical edges write back all 16 rows of 8 bytes. Columns the filter left alone still hold
  // their loaded values, so rewriting them changes nothing.
  if (luma_strong_filter_256(col, alpha, beta) != kNoRows) store_transposed_8x16(pix - 4, stride, col);
}

void deblock_luma_intra_hedge_avx2(uint8_t *pix, int stride, int alpha, int beta) {
  if (!alpha || !beta) return;
  __m128i rows[8];
  for (int k = 0; k < 8; k++) rows[k] = load16(pix + (k - 4) * stride);
  const StrongFilterRows done = luma_strong_filter_256(rows, alpha, beta);
  if (done == kNoRows) return;
  const bool all = done == kAllRows;
  // kAllRows stores k = 1..6, rows pix - 3 * stride through pix + 2 * stride. kInnerRows stores
  // only k = 3 and 4, rows pix - stride and pix.
  for (int k = all ? 1 : 3; k < (all ? 7 : 5); k++) store16(pix + (k - 4) * stride, rows[k]);
}

void deblock_chroma_intra_vedge_avx2(uint8_t *pix, int stride, int alpha, int beta) {
  chroma_strong_vedge(pix, stride, alpha, beta);
}
void deblock_chroma_intra_hedge_avx2(uint8_t *pix, int stride, int alpha, int beta) {
  chroma_strong_hedge(pix, stride, alpha, beta);
}

}  // namespace

// This sets the eight edge filters but not deblock_strength, which
// setup_deblock_strength_avx2_bmi2 provides.
void setup_deblock_avx2(DspFunctions *t) {
  t->deblock_luma_vedge = deblock_luma_vedge_avx2;
  t->deblock_luma_hedge = deblock_luma_hedge_avx2;
  t->deblock_chroma_vedge = deblock_chroma_vedge_avx2;
  t->deblock_chroma_hedge = deblock_chroma_hedge_avx2;
  t->deblock_luma_intra_vedge = deblock_luma_intra_vedge_avx2;
  t->deblock_luma_intra_hedge = deblock_luma_intra_hedge_avx2;
  t->deblock_chroma_intra_vedge = deblock_chroma_intra_vedge_avx2;
  t->deblock_chroma_intra_hedge = deblock_chroma_intra_hedge_avx2;
}

}  // namespace oriel_ns
