// SSE2 forward and inverse transforms. Every kernel gives the portable
// kernel's coefficients and pixels for every input: the passes whose
// portable intermediates may leave 16 bits run in 32-bit lanes.
#include <emmintrin.h>

#include "common/dsp.h"
#include "x86/quant_kernels.h"
#include "x86/transform_lanes.h"
#include "x86/vector_io.h"

namespace oriel_ns {

namespace {

__m128i widen(__m128i bytes) { return _mm_unpacklo_epi8(bytes, _mm_setzero_si128()); }
// Sign-extended 32-bit lanes of the low and high four words.
__m128i widen_lo(__m128i w) { return _mm_srai_epi32(_mm_unpacklo_epi16(w, w), 16); }
__m128i widen_hi(__m128i w) { return _mm_srai_epi32(_mm_unpackhi_epi16(w, w), 16); }
// The low 16 bits of each 32-bit lane of a, then of b.
__m128i pack_low_halves(__m128i a, __m128i b) {
  return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16), _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
}

// Forward 4x4 transform of two horizontally adjacent 4x4 blocks: r[y] holds
// row y of both residuals (block a in the low four lanes).
void dct4x4_pair(const __m128i r[4], int16_t *out_a, int16_t *out_b) {
  __m128i u[4];
  dct4x4_halves<__m128i>(r, u);
  store16(out_a, _mm_unpacklo_epi64(u[0], u[1]));
  store16(out_a + 8, _mm_unpacklo_epi64(u[2], u[3]));
  if (out_b) {
    store16(out_b, _mm_unpackhi_epi64(u[0], u[1]));
    store16(out_b + 8, _mm_unpackhi_epi64(u[2], u[3]));
  }
}

// Residual rows of an 8-wide area, rows y0 .. y0 + 3.
void residual_rows8(__m128i r[4], const uint8_t *src, int src_stride, const uint8_t *pred, int pred_stride) {
  for (int y = 0; y < 4; y++)
    r[y] = _mm_sub_epi16(widen(load8(src + y * src_stride)), widen(load8(pred + y * pred_stride)));
}



// Inverse 4x4 transform of two horizontally adjacent blocks (b may be null
// for a single block): rows of residual r[y] over x = 0..7. The first pass
// wraps in 16 bits exactly as the portable one reduces its results; the
// second is exact in 32 bits.
void idct4x4_pair(const int16_t *coefs_a, const int16_t *coefs_b, __m128i r[4]) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i a01 = load16(coefs_a), a23 = load16(coefs_a + 8);
  const __m128i b01 = coefs_b ? load16(coefs_b) : zero, b23 = coefs_b ? load16(coefs_b + 8) : zero;
  const __m128i c[4] = {_mm_unpacklo_epi64(a01, b01), _mm_unpackhi_epi64(a01, b01), _mm_unpacklo_epi64(a23, b23),
                        _mm_unpackhi_epi64(a23, b23)};
  __m128i f[4], g[4];  // f[x]: lanes v of each block; g[v]: lanes x
  idct4_lanes<__m128i>(c, f);
  transpose4_pairs<__m128i>(f, g);
  const __m128i glo[4] = {widen_lo(g[0]), widen_lo(g[1]), widen_lo(g[2]), widen_lo(g[3])};
  const __m128i ghi[4] = {widen_hi(g[0]), widen_hi(g[1]), widen_hi(g[2]), widen_hi(g[3])};
  __m128i hlo[4], hhi[4];
  idct4_lanes32<__m128i>(glo, hlo);
  idct4_lanes32<__m128i>(ghi, hhi);
  for (int y = 0; y < 4; y++) r[y] = _mm_packs_epi32(hlo[y], hhi[y]);
}


}  // namespace

void dct4x4_sub_sse2(int16_t *coefs, const uint8_t *src, int src_stride, const uint8_t *pred, int pred_stride) {
  __m128i r[4];
  for (int y = 0; y < 4; y++) r[y] = _mm_sub_epi16(widen(load4(src + y * src_stride)), widen(load4(pred + y * pred_stride)));
  dct4x4_pair(r, coefs, nullptr);
}

void dct4x4_sub_8x8_sse2(int16_t *coefs, const uint8_t *src, int src_stride, const uint8_t *pred, int pred_stride) {
  __m128i r[4];
  residual_rows8(r, src, src_stride, pred, pred_stride);
  dct4x4_pair(r, coefs, coefs + 16);
  residual_rows8(r, src + 4 * src_stride, src_stride, pred + 4 * pred_stride, pred_stride);
  dct4x4_pair(r, coefs + 32, coefs + 48);
}

// Quadrant q holds luma blocks 4q .. 4q + 3, in raster order inside it.
void dct4x4_sub_16x16_sse2(int16_t *coefs, const uint8_t *src, const uint8_t *pred) {
  for (int q = 0; q < 4; q++) {
    const int offset = 8 * (q >> 1) * 16 + 8 * (q & 1);
    dct4x4_sub_8x8_sse2(coefs + 64 * q, src + offset, 16, pred + offset, 16);
  }
}

namespace {

void add_rows4(uint8_t *dst, int dst_stride, const uint8_t *pred, int pred_stride, const __m128i r[4]) {
  for (int y = 0; y < 4; y++) {
    const __m128i sum = _mm_add_epi16(widen(load4(pred + y * pred_stride)), r[y]);
    store4(dst + y * dst_stride, _mm_packus_epi16(sum, sum));
  }
}

void add_rows8(uint8_t *dst, int dst_stride, const uint8_t *pred, int pred_stride, const __m128i r[4]) {
  for (int y = 0; y < 4; y++) {
    const __m128i sum = _mm_add_epi16(widen(load8(pred + y * pred_stride)), r[y]);
    store8(dst + y * dst_stride, _mm_packus_epi16(sum, sum));
  }
}

}  // namespace

void idct4x4_add_sse2(uint8_t *dst, int dst_stride, const uint8_t *pred, int pred_stride, int16_t *coefs) {
  __m128i r[4];
  idct4x4_pair(coefs, nullptr, r);
  add_rows4(dst, dst_stride, pred, pred_stride, r);
}

void idct4x4_add_8x8_sse2(uint8_t *dst, int dst_stride, const uint8_t *pred, int pred_stride, int16_t *coefs) {
  __m128i r[4];
  idct4x4_pair(coefs, coefs + 16, r);
  add_rows8(dst, dst_stride, pred, pred_stride, r);
  idct4x4_pair(coefs + 32, coefs + 48, r);
  add_rows8(dst + 4 * dst_stride, dst_stride, pred + 4 * pred_stride, pred_stride, r);
}

void idct4x4_add_16x16_sse2(uint8_t *dst, const uint8_t *pred, const int16_t *coefs) {
  for (int q = 0; q < 4; q++) {
    const int offset = 8 * (q >> 1) * 16 + 8 * (q & 1);
    idct4x4_add_8x8_sse2(dst + offset, 16, pred + offset, 16, const_cast<int16_t *>(coefs + 64 * q));
  }
}

namespace {

// Word transpose of a 4x4 block held as [row 0 | row 1], [row 2 | row 3].
void transpose4(__m128i &a, __m128i &b) {
  const __m128i t0 = _mm_unpacklo_epi16(a, b), t1 = _mm_unpackhi_epi16(a, b);
  a = _mm_unpacklo_epi16(t0, t1);
  b = _mm_unpackhi_epi16(t0, t1);
}

// First Hadamard stage of the DC transforms: the rows of the 4x4 array
// (groups of four) transformed, as lanes of [w0 | w1], [w2 | w3] after a
// transpose (each w_k over the four groups).
void hadamard_groups(const int16_t *dc, __m128i &w01, __m128i &w23) {
  __m128i a = load16(dc), b = load16(dc + 8);
  transpose4(a, b);  // [column 0 | column 1], [column 2 | column 3]
  const __m128i c1 = _mm_unpackhi_epi64(a, a), c3 = _mm_unpackhi_epi64(b, b);
  const __m128i s01 = _mm_add_epi16(a, c1), d01 = _mm_sub_epi16(a, c1);
  const __m128i s23 = _mm_add_epi16(b, c3), d23 = _mm_sub_epi16(b, c3);
  w01 = _mm_unpacklo_epi64(_mm_add_epi16(s01, s23), _mm_sub_epi16(s01, s23));
  w23 = _mm_unpacklo_epi64(_mm_sub_epi16(d01, d23), _mm_add_epi16(d01, d23));
  transpose4(w01, w23);  // [group 0 | group 1], [group 2 | group 3], lanes k
}

}  // namespace

// Second stage exact in 32 bits, then (t + 1) >> 1 kept as 16 bits.
void dct4x4_dc_sse2(int16_t *dc) {
  __m128i g01, g23;
  hadamard_groups(dc, g01, g23);
  const __m128i g0 = widen_lo(g01), g1 = widen_hi(g01), g2 = widen_lo(g23), g3 = widen_hi(g23);
  const __m128i s01 = _mm_add_epi32(g0, g1), d01 = _mm_sub_epi32(g0, g1);
  const __m128i s23 = _mm_add_epi32(g2, g3), d23 = _mm_sub_epi32(g2, g3);
  const __m128i one = _mm_set1_epi32(1);
  const __m128i t0 = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(s01, s23), one), 1);
  const __m128i t1 = _mm_srai_epi32(_mm_add_epi32(_mm_sub_epi32(s01, s23), one), 1);
  const __m128i t2 = _mm_srai_epi32(_mm_add_epi32(_mm_sub_epi32(d01, d23), one), 1);
  const __m128i t3 = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(d01, d23), one), 1);
  __m128i a = pack_low_halves(t0, t1), b = pack_low_halves(t2, t3);  // rows j, lanes k
  transpose4(a, b);
  store16(dc, a);
  store16(dc + 8, b);
}

// Every step modulo 2^16, as the portable kernel's 16-bit results are.
void idct4x4_dc_sse2(void *, void *, int16_t *dc) {
  __m128i g01, g23;
  hadamard_groups(dc, g01, g23);
  const __m128i g1 = _mm_unpackhi_epi64(g01, g01), g3 = _mm_unpackhi_epi64(g23, g23);
  const __m128i s01 = _mm_add_epi16(g01, g1), d01 = _mm_sub_epi16(g01, g1);
  const __m128i s23 = _mm_add_epi16(g23, g3), d23 = _mm_sub_epi16(g23, g3);
  __m128i a = _mm_unpacklo_epi64(_mm_add_epi16(s01, s23), _mm_sub_epi16(s01, s23));
  __m128i b = _mm_unpacklo_epi64(_mm_sub_epi16(d01, d23), _mm_add_epi16(d01, d23));
  transpose4(a, b);
  store16(dc, a);
  store16(dc + 8, b);
}

namespace {

// (dc + 32) >> 6 of four DC values, exact, as 16-bit lanes.
__m128i dc_offsets(__m128i dc4) {
  const __m128i r = _mm_srai_epi32(_mm_add_epi32(widen_lo(dc4), _mm_set1_epi32(32)), 6);
  return _mm_packs_epi32(r, r);
}

// Each offset of o (lanes 0..3) repeated over the four pixels of its block.
__m128i spread_lo(__m128i o) {
  const __m128i pairs = _mm_unpacklo_epi16(o, o);
  return _mm_unpacklo_epi32(pairs, pairs);
}
__m128i spread_hi(__m128i o) {
  const __m128i pairs = _mm_unpacklo_epi16(o, o);
  return _mm_unpackhi_epi32(pairs, pairs);
}

}  // namespace

void idct4x4_dc_add_8x8_sse2(uint8_t *dst, const uint8_t *pred, const int16_t *dc) {
  const __m128i o = dc_offsets(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(dc)));
  const __m128i top = spread_lo(o), bottom = spread_hi(o);
  for (int y = 0; y < 8; y++) {
    const __m128i sum = _mm_add_epi16(widen(load8(pred + 8 * y)), y < 4 ? top : bottom);
    store8(dst + 8 * y, _mm_packus_epi16(sum, sum));
  }
}

void idct4x4_dc_add_16x16_sse2(uint8_t *dst, const uint8_t *pred, const int16_t *dc) {
  const __m128i zero = _mm_setzero_si128();
  for (int row = 0; row < 4; row++) {
    const __m128i o = dc_offsets(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(dc + 4 * row)));
    const __m128i left = spread_lo(o), right = spread_hi(o);
    for (int y = 4 * row; y < 4 * row + 4; y++) {
      const __m128i p = load16(pred + 16 * y);
      const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(p, zero), left);
      const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(p, zero), right);
      store16(dst + 16 * y, _mm_packus_epi16(lo, hi));
    }
  }
}

namespace {

// Columns first, then rows; coefficient (u, v) lands at 8u + v, which is
// row u of the second pass's output.
void dct8x8_rows(int16_t *coefs, const __m128i r[8]) {
  __m128i w[8], x[8], u[8];
  fdct8_lanes<__m128i>(r, w);
  transpose8<__m128i>(w, x);
  fdct8_lanes<__m128i>(x, u);
  for (int i = 0; i < 8; i++) store16(coefs + 8 * i, u[i]);
}

void dct8x8_sub_strided(int16_t *coefs, const uint8_t *src, const uint8_t *pred, int pred_stride) {
  __m128i r[8];
  for (int y = 0; y < 8; y++) r[y] = _mm_sub_epi16(widen(load8(src + 16 * y)), widen(load8(pred + y * pred_stride)));
  dct8x8_rows(coefs, r);
}

}  // namespace

void dct8x8_sub_sse2(int16_t *coefs, const uint8_t *src, const uint8_t *pred) { dct8x8_sub_strided(coefs, src, pred, 8); }

void dct8x8_sub_16x16_sse2(int16_t *coefs, const uint8_t *src, const uint8_t *pred) {
  for (int q = 0; q < 4; q++) {
    const int offset = 8 * (q >> 1) * 16 + 8 * (q & 1);
    dct8x8_sub_strided(coefs + 64 * q, src + offset, pred + offset, 16);
  }
}

namespace {

// First pass of the inverse 8x8 transform (over u for every v), reduced to
// 16 bits as the portable pass: exact in 32-bit lanes, then the low halves.
void idct8_first_pass(const int16_t *coefs, __m128i f[8]) {
  __m128i lo[8], hi[8];
  for (int u = 0; u < 8; u++) {
    __m128i c = load16(coefs + 8 * u);
    if (u == 0) c = _mm_add_epi16(c, _mm_cvtsi32_si128(32));  // the rounding term rides on the DC
    lo[u] = widen_lo(c);
    hi[u] = widen_hi(c);
  }
  __m128i glo[8], ghi[8];
  idct8_lanes32<__m128i>(lo, glo);
  idct8_lanes32<__m128i>(hi, ghi);
  for (int x = 0; x < 8; x++) f[x] = pack_low_halves(glo[x], ghi[x]);
}

}  // namespace

void idct8x8_add_sse2(uint8_t *dst, int dst_stride, const uint8_t *pred, int pred_stride, int16_t *coefs) {
  __m128i f[8], g[8];
  idct8_first_pass(coefs, f);
  transpose8<__m128i>(f, g);  // g[v]: lanes x
  __m128i lo[8], hi[8], hlo[8], hhi[8];
  for (int v = 0; v < 8; v++) {
    lo[v] = widen_lo(g[v]);
    hi[v] = widen_hi(g[v]);
  }
  idct8_lanes32<__m128i>(lo, hlo);
  idct8_lanes32<__m128i>(hi, hhi);
  for (int y = 0; y < 8; y++) {
    const __m128i r = _mm_packs_epi32(_mm_srai_epi32(hlo[y], 6), _mm_srai_epi32(hhi[y], 6));
    const __m128i sum = _mm_add_epi16(widen(load8(pred + y * pred_stride)), r);
    store8(dst + y * dst_stride, _mm_packus_epi16(sum, sum));
  }
}

void setup_transform_sse2(DspFunctions *t) {
  t->dct4x4_sub = dct4x4_sub_sse2;
  t->dct4x4_sub_8x8 = dct4x4_sub_8x8_sse2;
  t->dct4x4_sub_16x16 = dct4x4_sub_16x16_sse2;
  t->dct8x8_sub = dct8x8_sub_sse2;
  t->dct8x8_sub_16x16 = dct8x8_sub_16x16_sse2;
  t->dct4x4_dc = dct4x4_dc_sse2;
  t->idct4x4_add = idct4x4_add_sse2;
  t->idct4x4_add_8x8 = idct4x4_add_8x8_sse2;
  t->idct4x4_add_16x16 = idct4x4_add_16x16_sse2;
  t->idct8x8_add = idct8x8_add_sse2;
  t->idct4x4_dc_add_8x8 = idct4x4_dc_add_8x8_sse2;
  t->idct4x4_dc_add_16x16 = idct4x4_dc_add_16x16_sse2;
  t->idct4x4_dc = idct4x4_dc_sse2;
}

}  // namespace oriel_ns
