// SSE4.1 deblocking kernels: the SSE2 luma and strong chroma filters, the
// normal chroma filter on bytes, and the boundary strengths with byte
// shuffles.
#include <smmintrin.h>

#include "common/dsp.h"
#include "x86/deblock_edge_ops.h"
#include "x86/deblock_strength_ops.h"
#include "x86/simd_setters.h"

namespace oriel_ns {
namespace {

struct Ssse3Bytes {
  static __m128i abs(__m128i x) { return _mm_abs_epi8(x); }
  static __m128i transpose_4x4(__m128i x) {
    // Output byte 4j + i takes input byte 4i + j, transposing a row-major 4x4 block. For example,
    // output byte 1 is input byte 4.
    return _mm_shuffle_epi8(x, _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
  }
};

void deblock_luma_vedge_sse4(uint8_t *pix, int stride, int alpha, int beta, const int8_t *tc) {
  luma_normal_vedge(pix, stride, alpha, beta, tc);
}
void deblock_luma_hedge_sse4(uint8_t *pix, int stride, int alpha, int beta, const int8_t *tc) {
  luma_normal_hedge(pix, stride, alpha, beta, tc);
}
// The byte chroma filter always stores p0 and q0. Lines that fail the gate get tc 0, so their
// bytes are written back unchanged.
void deblock_chroma_vedge_sse4(uint8_t *pix, int stride, int alpha, int beta, const int8_t *tc) {
  chroma_normal_vedge_bytes(pix, stride, alpha, beta, tc);
}
void deblock_chroma_hedge_sse4(uint8_t *pix, int stride, int alpha, int beta, const int8_t *tc) {
  chroma_normal_hedge_bytes(pix, stride, alpha, beta, tc);
}
// The strong luma and chroma filters are the same 16-bit lane code as the SSE2 entries.
void deblock_luma_intra_vedge_sse4(uint8_t *pix, int stride, int alpha, int beta) {
  luma_strong_vedge(pix, stride, alpha, beta);
}
void deblock_luma_intra_hedge_sse4(uint8_t *pix, int stride, int alpha, int beta) {
  luma_strong_hedge(pix, stride, alpha, beta);
}
void deblock_chroma_intra_vedge_sse4(uint8_t *pix, int stride, int alpha, int beta) {
  chroma_strong_vedge(pix, stride, alpha, beta);
}
void deblock_chroma_intra_hedge_sse4(uint8_t *pix, int stride, int alpha, int beta) {
  chroma_strong_hedge(pix, stride, alpha, beta);
}
// Only the byte helper type differs from deblock_strength_sse2, so both must give the same
// strengths.
void deblock_strength_sse4(uint8_t bs[2][16], const uint32_t nnz[2], const int8_t ref[40], const int16_t mv[40][2]) {
  deblock_strength_bytes<Ssse3Bytes>(bs, nnz, ref, mv);
}

}  // namespace

// Replaces every entry that setup_deblock_sse2 sets, including the boundary strength.
void setup_deblock_sse4(DspFunctions *t) {
  t->deblock_luma_vedge = deblock_luma_vedge_sse4;
  t->deblock_luma_hedge = deblock_luma_hedge_sse4;
  t->deblock_chroma_vedge = deblock_chroma_vedge_sse4;
  t->deblock_chroma_hedge = deblock_chroma_hedge_sse4;
  t->deblock_luma_intra_vedge = deblock_luma_intra_vedge_sse4;
  t->deblock_luma_intra_hedge = deblock_luma_intra_hedge_sse4;
  t->deblock_chroma_intra_vedge = deblock_chroma_intra_vedge_sse4;
  t->deblock_chroma_intra_hedge = deblock_chroma_intra_hedge_sse4;
  t->deblock_strength = deblock_strength_sse4;
}

}  // namespace oriel_ns
