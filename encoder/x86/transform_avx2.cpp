// AVX2 forward and inverse transforms: two 4x4 pairs or two 8x8 blocks side
// by side in the two halves of a 256-bit register, and the 32-bit passes
// eight lanes wide. Like the SSE2 kernels they give the portable kernel's
// result for every input. The single-4x4 kernels and the 8x8 forward
// transform of one packed block keep the SSE2 kernels.
#include <immintrin.h>

#include "common/dsp.h"
#include "x86/quant_kernels.h"
#include "x86/transform_lanes.h"
#include "x86/vector_io.h"

namespace oriel_ns {

namespace {

__m256i load(const void *p) { return _mm256_loadu_si256(static_cast<const __m256i *>(p)); }
void store(void *p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i *>(p), v); }
__m128i lo_half(__m256i v) { return _mm256_castsi256_si128(v); }
__m128i hi_half(__m256i v) { return _mm256_extracti128_si256(v, 1); }
__m256i join(__m128i lo, __m128i hi) { return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1); }
// Two 8-byte rows as sixteen 16-bit lanes, a in the low half.
__m256i widen_rows(const uint8_t *a, const uint8_t *b) {
  return _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(load8(a), load8(b)));
}
// The low 16 bits of each 32-bit lane, in lane order, as eight words.
__m128i low_halves(__m256i v) {
  v = _mm256_srai_epi32(_mm256_slli_epi32(v, 16), 16);
  return lo_half(_mm256_permute4x64_epi64(_mm256_packs_epi32(v, v), 0x08));
}

// Forward 4x4 transform of two pairs of horizontally adjacent blocks, one
// pair per half (see the SSE2 kernel): out[0], out[1] receive the low half's
// blocks, out[2], out[3] the high half's.
void dct4x4_pairs(const __m256i r[4], int16_t *const out[4]) {
  __m256i u[4];
  dct4x4_halves<__m256i>(r, u);
  const __m256i a_lo = _mm256_unpacklo_epi64(u[0], u[1]), a_hi = _mm256_unpacklo_epi64(u[2], u[3]);
  const __m256i b_lo = _mm256_unpackhi_epi64(u[0], u[1]), b_hi = _mm256_unpackhi_epi64(u[2], u[3]);
  store(out[0], _mm256_permute2x128_si256(a_lo, a_hi, 0x20));
  store(out[1], _mm256_permute2x128_si256(b_lo, b_hi, 0x20));
  store(out[2], _mm256_permute2x128_si256(a_lo, a_hi, 0x31));
  store(out[3], _mm256_permute2x128_si256(b_lo, b_hi, 0x31));
}

// Rows 0..3 of the 8x8 area in the low half, rows 4..7 in the high half.
void dct4x4_sub_8x8_avx2(int16_t *coefs, const uint8_t *src, int src_stride, const uint8_t *pred, int pred_stride) {
  __m256i r[4];
  for (int y = 0; y < 4; y++)
    r[y] = _mm256_sub_epi16(widen_rows(src + y * src_stride, src + (y + 4) * src_stride),
                            widen_rows(pred + y * pred_stride, pred + (y + 4) * pred_stride));
  int16_t *const out[4] = {coefs, coefs + 16, coefs + 32, coefs + 48};
  dct4x4_pairs(r, out);
}

// Sixteen-pixel rows: the left quadrant in the low half, the right one in
// the high half; quadrant q holds luma blocks 4q .. 4q + 3.
void dct4x4_sub_16x16_avx2(int16_t *coefs, const uint8_t *src, const uint8_t *pred) {
  for (int y0 = 0; y0 < 16; y0 += 4) {
    __m256i r[4];
    for (int y = 0; y < 4; y++) {
      const int at = 16 * (y0 + y);
      r[y] = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src + at))),
                              _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(pred + at))));
    }
    int16_t *first = coefs + 128 * (y0 >> 3) + 32 * ((y0 >> 2) & 1);
    int16_t *const out[4] = {first, first + 16, first + 64, first + 80};
    dct4x4_pairs(r, out);
  }
}



// Two horizontally adjacent quadrants at a time: columns first, then rows.
void dct8x8_sub_16x16_avx2(int16_t *coefs, const uint8_t *src, const uint8_t *pred) {
  for (int half = 0; half < 2; half++) {
    __m256i r[8], w[8], x[8], u[8];
    for (int y = 0; y < 8; y++) {
      const int at = 16 * (8 * half + y);
      r[y] = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src + at))),
                              _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(pred + at))));
    }
    fdct8_lanes<__m256i>(r, w);
    transpose8<__m256i>(w, x);
    fdct8_lanes<__m256i>(x, u);
    int16_t *left = coefs + 128 * half;
    for (int i = 0; i < 8; i += 2) {
      store(left + 8 * i, _mm256_permute2x128_si256(u[i], u[i + 1], 0x20));
      store(left + 64 + 8 * i, _mm256_permute2x128_si256(u[i], u[i + 1], 0x31));
    }
  }
}


// The four 4x4 blocks of an 8x8 area: blocks 0 and 1 in the low half,
// blocks 2 and 3 in the high half.
void idct4x4_add_8x8_avx2(uint8_t *dst, int dst_stride, const uint8_t *pred, int pred_stride, int16_t *coefs) {
  const __m256i a01 = join(_mm_loadu_si128(reinterpret_cast<const __m128i *>(coefs)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i *>(coefs + 32)));
  const __m256i a23 = join(_mm_loadu_si128(reinterpret_cast<const __m128i *>(coefs + 8)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i *>(coefs + 40)));
  const __m256i b01 = join(_mm_loadu_si128(reinterpret_cast<const __m128i *>(coefs + 16)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i *>(coefs + 48)));
  const __m256i b23 = join(_mm_loadu_si128(reinterpret_cast<const __m128i *>(coefs + 24)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i *>(coefs + 56)));
  const __m256i c[4] = {_mm256_unpacklo_epi64(a01, b01), _mm256_unpackhi_epi64(a01, b01),
                        _mm256_unpacklo_epi64(a23, b23), _mm256_unpackhi_epi64(a23, b23)};
  __m256i f[4], g[4];
  idct4_lanes<__m256i>(c, f);
  transpose4_pairs<__m256i>(f, g);
  __m256i top[4], bottom[4], rt[4], rb[4];
  for (int v = 0; v < 4; v++) {
    top[v] = _mm256_cvtepi16_epi32(lo_half(g[v]));
    bottom[v] = _mm256_cvtepi16_epi32(hi_half(g[v]));
  }
  idct4_lanes32<__m256i>(top, rt);
  idct4_lanes32<__m256i>(bottom, rb);
  for (int y = 0; y < 4; y++) {
    const __m256i r = _mm256_permute4x64_epi64(_mm256_packs_epi32(rt[y], rb[y]), 0xD8);
    const __m256i sum = _mm256_add_epi16(widen_rows(pred + y * pred_stride, pred + (y + 4) * pred_stride), r);
    const __m256i bytes = _mm256_packus_epi16(sum, sum);
    store8(dst + y * dst_stride, lo_half(bytes));
    store8(dst + (y + 4) * dst_stride, hi_half(bytes));
  }
}

void idct4x4_add_16x16_avx2(uint8_t *dst, const uint8_t *pred, const int16_t *coefs) {
  for (int q = 0; q < 4; q++) {
    const int offset = 8 * (q >> 1) * 16 + 8 * (q & 1);
    idct4x4_add_8x8_avx2(dst + offset, 16, pred + offset, 16, const_cast<int16_t *>(coefs + 64 * q));
  }
}

// (dc + 32) >> 6 for each block of a row of four, exact, repeated over the
// block's four pixels: sixteen 16-bit lanes.
__m256i dc_offsets_row(const int16_t *dc) {
  const __m128i four = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(dc));
  __m128i o = _mm_srai_epi32(_mm_add_epi32(_mm_cvtepi16_epi32(four), _mm_set1_epi32(32)), 6);
  o = _mm_packs_epi32(o, o);
  const __m128i pairs = _mm_unpacklo_epi16(o, o);
  return join(_mm_unpacklo_epi32(pairs, pairs), _mm_unpackhi_epi32(pairs, pairs));
}

// Two rows per 32-byte store: the stride is 16.
void idct4x4_dc_add_16x16_avx2(uint8_t *dst, const uint8_t *pred, const int16_t *dc) {
  for (int row = 0; row < 4; row++) {
    const __m256i o = dc_offsets_row(dc + 4 * row);
    for (int y = 4 * row; y < 4 * row + 4; y += 2) {
      const __m256i p = load(pred + 16 * y);
      const __m256i a = _mm256_add_epi16(_mm256_cvtepu8_epi16(lo_half(p)), o);
      const __m256i b = _mm256_add_epi16(_mm256_cvtepu8_epi16(hi_half(p)), o);
      store(dst + 16 * y, _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8));
    }
  }
}



// Both passes in eight 32-bit lanes: the first reduced to 16 bits as the
// portable pass, the second exact.
void idct8x8_add_avx2(uint8_t *dst, int dst_stride, const uint8_t *pred, int pred_stride, int16_t *coefs) {
  __m256i d[8], g[8];
  for (int u = 0; u < 8; u++) {
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(coefs + 8 * u));
    if (u == 0) c = _mm_add_epi16(c, _mm_cvtsi32_si128(32));  // the rounding term rides on the DC
    d[u] = _mm256_cvtepi16_epi32(c);
  }
  idct8_lanes32<__m256i>(d, g);
  __m128i f[8], t[8];
  for (int x = 0; x < 8; x++) f[x] = low_halves(g[x]);
  transpose8<__m128i>(f, t);
  for (int v = 0; v < 8; v++) d[v] = _mm256_cvtepi16_epi32(t[v]);
  idct8_lanes32<__m256i>(d, g);
  for (int y = 0; y < 8; y += 2) {
    const __m256i r = _mm256_permute4x64_epi64(
        _mm256_packs_epi32(_mm256_srai_epi32(g[y], 6), _mm256_srai_epi32(g[y + 1], 6)), 0xD8);
    const __m256i sum = _mm256_add_epi16(widen_rows(pred + y * pred_stride, pred + (y + 1) * pred_stride), r);
    const __m256i bytes = _mm256_packus_epi16(sum, sum);
    store8(dst + y * dst_stride, lo_half(bytes));
    store8(dst + (y + 1) * dst_stride, hi_half(bytes));
  }
}

}  // namespace

void setup_transform_avx2(DspFunctions *t) {
  t->dct4x4_sub = dct4x4_sub_sse2;
  t->dct4x4_sub_8x8 = dct4x4_sub_8x8_avx2;
  t->dct4x4_sub_16x16 = dct4x4_sub_16x16_avx2;
  t->dct8x8_sub = dct8x8_sub_sse2;
  t->dct8x8_sub_16x16 = dct8x8_sub_16x16_avx2;
  t->dct4x4_dc = dct4x4_dc_sse2;
  t->idct4x4_add = idct4x4_add_sse2;
  t->idct4x4_add_8x8 = idct4x4_add_8x8_avx2;
  t->idct4x4_add_16x16 = idct4x4_add_16x16_avx2;
  t->idct8x8_add = idct8x8_add_avx2;
  t->idct4x4_dc_add_8x8 = idct4x4_dc_add_8x8_sse2;
  t->idct4x4_dc_add_16x16 = idct4x4_dc_add_16x16_avx2;
  t->idct4x4_dc = idct4x4_dc_sse2;
}

}  // namespace oriel_ns
