// SSE2 deblocking kernels: the normal luma filter on bytes, the strong
// filters and the normal chroma filter on 16-bit lanes (the chroma filter
// stores nothing when no line passes), and the boundary strengths.
#include <emmintrin.h>

#include "common/dsp.h"
#include "x86/deblock_edge_ops.h"
#include "x86/deblock_strength_ops.h"
#include "x86/simd_setters.h"

namespace oriel_ns {
namespace {

// Byte helpers handed to deblock_strength_bytes, built only from SSE2 instructions.
struct Sse2Bytes {
  // As unsigned bytes, the smaller of x and -x is |x|. For x = -5 (251), -x = 5 and the minimum is
  // 5; -128 yields 128.
  static __m128i abs(__m128i x) { return _mm_min_epu8(x, _mm_sub_epi8(_mm_setzero_si128(), x)); }
  static __m128i transpose_4x4(__m128i x) {
    // Two interleaves of the vector with its upper half transpose a row-major 4x4 byte block. The
    // first gives x0 x8 x1 x9 ..., the second x0 x4 x8 x12 x1 x5 ..., matching the SSSE3 shuffle
    // order.
    const __m128i t = _mm_unpacklo_epi8(x, _mm_srli_si128(x, 8));
    return _mm_unpacklo_epi8(t, _mm_srli_si128(t, 8));
  }
};

void deblock_luma_vedge_sse2(uint8_t *pix, int stride, int alpha, int beta, const int8_t *tc) {
  luma_normal_vedge(pix, stride, alpha, beta, tc);
}
void deblock_luma_hedge_sse2(uint8_t *pix, int stride, int alpha, int beta, const int8_t *tc) {
  luma_normal_hedge(pix, stride, alpha, beta, tc);
}
// Chroma uses the 16-bit lane filter. It stores nothing when every tc is 0 or below or when no
// line passes the gate.
void deblock_chroma_vedge_sse2(uint8_t *pix, int stride, int alpha, int beta, const int8_t *tc) {
  chroma_normal_vedge_words(pix, stride, alpha, beta, tc);
}
void deblock_chroma_hedge_sse2(uint8_t *pix, int stride, int alpha, int beta, const int8_t *tc) {
  chroma_normal_hedge_words(pix, stride, alpha, beta, tc);
}
// The strong luma filter runs on Words128 in two halves of 8 lines, each reporting its own changed
// rows.
void deblock_luma_intra_vedge_sse2(uint8_t *pix, int stride, int alpha, int beta) {
  luma_strong_vedge(pix, stride, alpha, beta);
}
void deblock_luma_intra_hedge_sse2(uint8_t *pix, int stride, int alpha, int beta) {
  luma_strong_hedge(pix, stride, alpha, beta);
}
void deblock_chroma_intra_vedge_sse2(uint8_t *pix, int stride, int alpha, int beta) {
  chroma_strong_vedge(pix, stride, alpha, beta);
}
void deblock_chroma_intra_hedge_sse2(uint8_t *pix, int stride, int alpha, int beta) {
  chroma_strong_hedge(pix, stride, alpha, beta);
}
void deblock_strength_sse2(uint8_t bs[2][16], const uint32_t nnz[2], const int8_t ref[40], const int16_t mv[40][2]) {
  deblock_strength_bytes<Sse2Bytes>(bs, nnz, ref, mv);
}

}  // namespace

// Overwrites all nine deblocking entries, including the boundary strength.
void setup_deblock_sse2(DspFunctions *t) {
  t->deblock_luma_vedge = deblock_luma_vedge_sse2;
  t->deblock_luma_hedge = deblock_luma_hedge_sse2;
  t->deblock_chroma_vedge = deblock_chroma_vedge_sse2;
  t->deblock_chroma_hedge = deblock_chroma_hedge_sse2;
  t->deblock_luma_intra_vedge = deblock_luma_intra_vedge_sse2;
  t->deblock_luma_intra_hedge = deblock_luma_intra_hedge_sse2;
  t->deblock_chroma_intra_vedge = deblock_chroma_intra_vedge_sse2;
  t->deblock_chroma_intra_hedge = deblock_chroma_intra_hedge_sse2;
  t->deblock_strength = deblock_strength_sse2;
}

}  // namespace oriel_ns
