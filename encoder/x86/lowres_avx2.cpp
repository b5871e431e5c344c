// AVX2 lowres kernels: 32 half-resolution pixels per step from 64-byte
// spans of the source rows, and the AC energy with two rows per step.
#include <immintrin.h>

#include "common/dsp.h"
#include "x86/lowres_ops.h"
#include "x86/simd_setters.h"

namespace oriel_ns {
namespace {

struct UnalignedLoad {
  static __m128i row(const uint8_t *p) { return load16(p); }
};

__m256i load32(const uint8_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
void store32(uint8_t *p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v); }

// Rounded average of the even and the odd byte of each pair, in the even bytes.
__m256i pair_average(__m256i v) { return _mm256_avg_epu8(v, _mm256_srli_si256(v, 1)); }

// 32 reduced pixels from 64 samples of two rows.
__m256i reduce_32(const uint8_t *upper, const uint8_t *lower) {
  const __m256i even = _mm256_set1_epi16(0xff);
  const __m256i a = pair_average(_mm256_avg_epu8(load32(upper), load32(lower)));
  const __m256i b = pair_average(_mm256_avg_epu8(load32(upper + 32), load32(lower + 32)));
  const __m256i packed = _mm256_packus_epi16(_mm256_and_si256(a, even), _mm256_and_si256(b, even));
  return _mm256_permute4x64_epi64(packed, 0xd8);
}

// Rows run whole steps of 32 pixels: they write up to 31 bytes past the row
// and read up to 62 samples past both source rows, which stays inside the
// source rows that follow in memory (a stride is at least the source's
// width). Two rows end instead with the 32 pixels up to their last one and
// touch nothing past the row: the last (no output row follows it) and the
// one whose source rows lie last in memory, which is the last again with a
// positive stride and the first with a negative one (a bottom-up picture).
// Rows narrower than a step take the exact 8-pixel steps: such a plane may
// have no room on either side (a small picture read in place).
void lowres_downscale_avx2(const uint8_t *src, uint8_t *dst, int src_stride, int dst_stride, int width, int height) {
  if (width < 32) {
    lowres_downscale_rows<UnalignedLoad>(src, dst, src_stride, dst_stride, width, height);
    return;
  }
  const int last_in_memory = src_stride < 0 ? 0 : height - 1;
  for (int y = 0; y < height; y++) {
    const uint8_t *upper = src + 2 * y * src_stride, *lower = upper + src_stride;
    uint8_t *out = dst + y * dst_stride;
    const bool exact = y == height - 1 || y == last_in_memory;
    const int whole = exact ? width / 32 : (width + 31) / 32;
    for (int i = 0; i < whole; i++) store32(out + 32 * i, reduce_32(upper + 64 * i, lower + 64 * i));
    if (exact && width % 32) store32(out + width - 32, reduce_32(upper + 2 * width - 64, lower + 2 * width - 64));
  }
}

// The four phases of 32 pixels from 64-byte spans of three rows and the
// same spans one sample to the right.
void reduce_hpel_32(const uint8_t *s0, const uint8_t *s1, const uint8_t *s2, uint8_t *dst0, uint8_t *dsth,
                    uint8_t *dstv, uint8_t *dstc) {
  store32(dst0, reduce_32(s0, s1));
  store32(dsth, reduce_32(s0 + 1, s1 + 1));
  store32(dstv, reduce_32(s1, s2));
  store32(dstc, reduce_32(s1 + 1, s2 + 1));
}

// The part of a row past its last whole step goes through a scratch block,
// so the planes are written exactly.
void lowres_downscale_hpel_avx2(const uint8_t *src, uint8_t *dst0, uint8_t *dsth, uint8_t *dstv, uint8_t *dstc,
                                int src_stride, int dst_stride, int width, int height) {
  const int whole = width / 32, rest = width % 32;
  for (int y = 0; y < height; y++) {
    const uint8_t *s0 = src + 2 * y * src_stride, *s1 = s0 + src_stride, *s2 = s1 + src_stride;
    const int o = y * dst_stride;
    for (int i = 0; i < whole; i++)
      reduce_hpel_32(s0 + 64 * i, s1 + 64 * i, s2 + 64 * i, dst0 + o + 32 * i, dsth + o + 32 * i, dstv + o + 32 * i,
                     dstc + o + 32 * i);
    if (!rest) continue;
    alignas(32) uint8_t scratch[4][32];
    const int c = 64 * whole, x = 32 * whole;
    reduce_hpel_32(s0 + c, s1 + c, s2 + c, scratch[0], scratch[1], scratch[2], scratch[3]);
    memcpy(dst0 + o + x, scratch[0], static_cast<size_t>(rest));
    memcpy(dsth + o + x, scratch[1], static_cast<size_t>(rest));
    memcpy(dstv + o + x, scratch[2], static_cast<size_t>(rest));
    memcpy(dstc + o + x, scratch[3], static_cast<size_t>(rest));
  }
}

// Luma two rows per vector (one per 128-bit half), chroma two rows of each
// plane (U in the low half, V in the high half).
uint32_t ac_energy_mb_avx2(const uint8_t *luma, const uint8_t *u, const uint8_t *v, int luma_stride,
                           int chroma_stride) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i luma_sum = zero, luma_squares = zero, chroma_sum = zero, chroma_squares = zero;
  for (int y = 0; y < 16; y += 2) {
    const __m256i rows = _mm256_inserti128_si256(_mm256_castsi128_si256(load16(luma + y * luma_stride)),
                                                 load16(luma + (y + 1) * luma_stride), 1);
    luma_sum = _mm256_add_epi32(luma_sum, _mm256_sad_epu8(rows, zero));
    const __m256i lo = _mm256_unpacklo_epi8(rows, zero), hi = _mm256_unpackhi_epi8(rows, zero);
    luma_squares =
        _mm256_add_epi32(luma_squares, _mm256_add_epi32(_mm256_madd_epi16(lo, lo), _mm256_madd_epi16(hi, hi)));
  }
  for (int y = 0; y < 8; y += 2) {
    const __m128i u_rows = _mm_unpacklo_epi64(load8(u + y * chroma_stride), load8(u + (y + 1) * chroma_stride));
    const __m128i v_rows = _mm_unpacklo_epi64(load8(v + y * chroma_stride), load8(v + (y + 1) * chroma_stride));
    const __m256i rows = _mm256_inserti128_si256(_mm256_castsi128_si256(u_rows), v_rows, 1);
    chroma_sum = _mm256_add_epi32(chroma_sum, _mm256_sad_epu8(rows, zero));
    const __m256i lo = _mm256_unpacklo_epi8(rows, zero), hi = _mm256_unpackhi_epi8(rows, zero);
    chroma_squares =
        _mm256_add_epi32(chroma_squares, _mm256_add_epi32(_mm256_madd_epi16(lo, lo), _mm256_madd_epi16(hi, hi)));
  }
  // Per 128-bit half: the sum from its two 64-bit lanes, the squares from its four 32-bit lanes.
  auto half_sums = [](__m256i sums, __m256i squares, uint32_t out_sum[2], uint32_t out_squares[2]) {
    sums = _mm256_add_epi32(sums, _mm256_unpackhi_epi64(sums, sums));
    squares = _mm256_add_epi32(squares, _mm256_unpackhi_epi64(squares, squares));
    squares = _mm256_add_epi32(squares, _mm256_srli_si256(squares, 4));
    out_sum[0] = static_cast<uint32_t>(_mm256_extract_epi32(sums, 0));
    out_sum[1] = static_cast<uint32_t>(_mm256_extract_epi32(sums, 4));
    out_squares[0] = static_cast<uint32_t>(_mm256_extract_epi32(squares, 0));
    out_squares[1] = static_cast<uint32_t>(_mm256_extract_epi32(squares, 4));
  };
  uint32_t ls[2], lq[2], cs[2], cq[2];
  half_sums(luma_sum, luma_squares, ls, lq);
  half_sums(chroma_sum, chroma_squares, cs, cq);
  const uint32_t s = ls[0] + ls[1];
  return lq[0] + lq[1] - ((s * s) >> 8) + cq[0] - ((cs[0] * cs[0]) >> 6) + cq[1] - ((cs[1] * cs[1]) >> 6);
}

}  // namespace

void setup_lowres_avx2(DspFunctions *t) {
  t->ac_energy_mb = ac_energy_mb_avx2;
  t->lowres_downscale_hpel = lowres_downscale_hpel_avx2;
  t->lowres_downscale = lowres_downscale_avx2;
}

}  // namespace oriel_ns
