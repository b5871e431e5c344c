// Butterflies and transposes of the transforms, lane by lane, shared by the
// SSE2 and AVX2 transform units as templates over their vector operations:
// an Ops class with the vector type V and add16, sub16, sra16, add32,
// sub32, sra32, set32 and the interleaves lo16 .. hi64 (per 128-bit half).
// Lanes128 is the SSE2 one. Internal linkage: each unit compiles its own
// copy with its own flags.
#ifndef ORIEL_X86_TRANSFORM_LANES_H
#define ORIEL_X86_TRANSFORM_LANES_H

#include <emmintrin.h>

namespace oriel_ns {
namespace {

struct Lanes128 {
  using V = __m128i;
  static V add16(V a, V b) { return _mm_add_epi16(a, b); }
  static V sub16(V a, V b) { return _mm_sub_epi16(a, b); }
  static V sra16(V a, int n) { return _mm_srai_epi16(a, n); }
  static V add32(V a, V b) { return _mm_add_epi32(a, b); }
  static V sub32(V a, V b) { return _mm_sub_epi32(a, b); }
  static V sra32(V a, int n) { return _mm_srai_epi32(a, n); }
  static V set32(int v) { return _mm_set1_epi32(v); }
  static V lo16(V a, V b) { return _mm_unpacklo_epi16(a, b); }
  static V hi16(V a, V b) { return _mm_unpackhi_epi16(a, b); }
  static V lo32(V a, V b) { return _mm_unpacklo_epi32(a, b); }
  static V hi32(V a, V b) { return _mm_unpackhi_epi32(a, b); }
  static V lo64(V a, V b) { return _mm_unpacklo_epi64(a, b); }
  static V hi64(V a, V b) { return _mm_unpackhi_epi64(a, b); }
};

// Word transpose of the 4x4 blocks held in 64-bit halves: f[i] holds row i
// of block a in its low half and of block b in its high half (per 128-bit
// half); out[j] holds column j the same way.
template <typename O>
void transpose4_pairs(const typename O::V f[4], typename O::V out[4]) {
  const typename O::V la = O::lo16(f[0], f[1]), ha = O::lo16(f[2], f[3]);
  const typename O::V lb = O::hi16(f[0], f[1]), hb = O::hi16(f[2], f[3]);
  const typename O::V pa = O::lo32(la, ha), qa = O::hi32(la, ha);
  const typename O::V pb = O::lo32(lb, hb), qb = O::hi32(lb, hb);
  out[0] = O::lo64(pa, pb);
  out[1] = O::hi64(pa, pb);
  out[2] = O::lo64(qa, qb);
  out[3] = O::hi64(qa, qb);
}

// The 4-point forward core transform, exact in 16 bits for 8-bit residuals.
template <typename O>
void fdct4_lanes(const typename O::V x[4], typename O::V y[4]) {
  const typename O::V s03 = O::add16(x[0], x[3]), d03 = O::sub16(x[0], x[3]);
  const typename O::V s12 = O::add16(x[1], x[2]), d12 = O::sub16(x[1], x[2]);
  y[0] = O::add16(s03, s12);
  y[1] = O::add16(O::add16(d03, d03), d12);
  y[2] = O::sub16(s03, s12);
  y[3] = O::sub16(d03, O::add16(d12, d12));
}

// Forward 4x4 transform of blocks side by side in 64-bit halves: r[y] row y
// of the residuals; u[k] holds the coefficients 4k .. 4k + 3 of each block
// in the block's half. Columns first, then rows (exact either way).
template <typename O>
void dct4x4_halves(const typename O::V r[4], typename O::V u[4]) {
  typename O::V w[4], x[4];
  fdct4_lanes<O>(r, w);
  transpose4_pairs<O>(w, x);
  fdct4_lanes<O>(x, u);
}

// The 4-point inverse on 16-bit lanes (wrapping, as the portable first pass
// reduces to 16 bits), and on 32-bit lanes with (h + 32) >> 6.
template <typename O>
void idct4_lanes(const typename O::V c[4], typename O::V out[4]) {
  const typename O::V e0 = O::add16(c[0], c[2]), e1 = O::sub16(c[0], c[2]);
  const typename O::V e2 = O::sub16(O::sra16(c[1], 1), c[3]), e3 = O::add16(c[1], O::sra16(c[3], 1));
  out[0] = O::add16(e0, e3);
  out[1] = O::add16(e1, e2);
  out[2] = O::sub16(e1, e2);
  out[3] = O::sub16(e0, e3);
}
template <typename O>
void idct4_lanes32(const typename O::V g[4], typename O::V out[4]) {
  const typename O::V e0 = O::add32(g[0], g[2]), e1 = O::sub32(g[0], g[2]);
  const typename O::V e2 = O::sub32(O::sra32(g[1], 1), g[3]), e3 = O::add32(g[1], O::sra32(g[3], 1));
  const typename O::V round = O::set32(32);
  out[0] = O::sra32(O::add32(O::add32(e0, e3), round), 6);
  out[1] = O::sra32(O::add32(O::add32(e1, e2), round), 6);
  out[2] = O::sra32(O::add32(O::sub32(e1, e2), round), 6);
  out[3] = O::sra32(O::add32(O::sub32(e0, e3), round), 6);
}

// The 8-point forward butterfly, exact in 16 bits for 8-bit residuals.
template <typename O>
void fdct8_lanes(const typename O::V x[8], typename O::V y[8]) {
  using V = typename O::V;
  const V s07 = O::add16(x[0], x[7]), s16 = O::add16(x[1], x[6]);
  const V s25 = O::add16(x[2], x[5]), s34 = O::add16(x[3], x[4]);
  const V d07 = O::sub16(x[0], x[7]), d16 = O::sub16(x[1], x[6]);
  const V d25 = O::sub16(x[2], x[5]), d34 = O::sub16(x[3], x[4]);
  const V a0 = O::add16(s07, s34), a1 = O::add16(s16, s25);
  const V a2 = O::sub16(s07, s34), a3 = O::sub16(s16, s25);
  const V a4 = O::add16(O::add16(d16, d25), O::add16(d07, O::sra16(d07, 1)));
  const V a5 = O::sub16(O::sub16(d07, d34), O::add16(d25, O::sra16(d25, 1)));
  const V a6 = O::sub16(O::add16(d07, d34), O::add16(d16, O::sra16(d16, 1)));
  const V a7 = O::add16(O::sub16(d16, d25), O::add16(d34, O::sra16(d34, 1)));
  y[0] = O::add16(a0, a1);
  y[1] = O::add16(a4, O::sra16(a7, 2));
  y[2] = O::add16(a2, O::sra16(a3, 1));
  y[3] = O::add16(a5, O::sra16(a6, 2));
  y[4] = O::sub16(a0, a1);
  y[5] = O::sub16(a6, O::sra16(a5, 2));
  y[6] = O::sub16(O::sra16(a2, 1), a3);
  y[7] = O::sub16(O::sra16(a4, 2), a7);
}

// The 8-point inverse butterfly, exact in 32-bit lanes.
template <typename O>
void idct8_lanes32(const typename O::V d[8], typename O::V g[8]) {
  using V = typename O::V;
  const V e0 = O::add32(d[0], d[4]), e2 = O::sub32(d[0], d[4]);
  const V e4 = O::sub32(O::sra32(d[2], 1), d[6]), e6 = O::add32(d[2], O::sra32(d[6], 1));
  const V e1 = O::sub32(O::sub32(d[5], d[3]), O::add32(d[7], O::sra32(d[7], 1)));
  const V e3 = O::sub32(O::add32(d[1], d[7]), O::add32(d[3], O::sra32(d[3], 1)));
  const V e5 = O::add32(O::sub32(d[7], d[1]), O::add32(d[5], O::sra32(d[5], 1)));
  const V e7 = O::add32(O::add32(d[3], d[5]), O::add32(d[1], O::sra32(d[1], 1)));
  const V f0 = O::add32(e0, e6), f6 = O::sub32(e0, e6);
  const V f2 = O::add32(e2, e4), f4 = O::sub32(e2, e4);
  const V f1 = O::add32(e1, O::sra32(e7, 2)), f7 = O::sub32(e7, O::sra32(e1, 2));
  const V f3 = O::add32(e3, O::sra32(e5, 2)), f5 = O::sub32(O::sra32(e3, 2), e5);
  g[0] = O::add32(f0, f7);
  g[1] = O::add32(f2, f5);
  g[2] = O::add32(f4, f3);
  g[3] = O::add32(f6, f1);
  g[4] = O::sub32(f6, f1);
  g[5] = O::sub32(f4, f3);
  g[6] = O::sub32(f2, f5);
  g[7] = O::sub32(f0, f7);
}

// 8x8 word transpose (per 128-bit half).
template <typename O>
void transpose8(const typename O::V in[8], typename O::V out[8]) {
  typename O::V a[8], b[8];
  for (int i = 0; i < 4; i++) {
    a[2 * i] = O::lo16(in[2 * i], in[2 * i + 1]);
    a[2 * i + 1] = O::hi16(in[2 * i], in[2 * i + 1]);
  }
  for (int i = 0; i < 2; i++)
    for (int j = 0; j < 2; j++) {
      b[4 * i + 2 * j] = O::lo32(a[4 * i + j], a[4 * i + j + 2]);
      b[4 * i + 2 * j + 1] = O::hi32(a[4 * i + j], a[4 * i + j + 2]);
    }
  for (int i = 0; i < 4; i++) {
    out[2 * i] = O::lo64(b[i], b[i + 4]);
    out[2 * i + 1] = O::hi64(b[i], b[i + 4]);
  }
}

}  // namespace
}  // namespace oriel_ns

#endif
