// Butterflies and transposes of the transforms, lane by lane, shared by the
// SSE2 and AVX2 transform units as templates over the register type V (the
// lane operations of lane_ops.h; interleaves per 128-bit half). Internal
// linkage: each unit compiles its own copy with its own flags.
#ifndef ORIEL_X86_TRANSFORM_LANES_H
#define ORIEL_X86_TRANSFORM_LANES_H

#include "x86/lane_ops.h"

namespace oriel_ns {
namespace {

// Word transpose of the 4x4 blocks held in 64-bit halves: f[i] holds row i
// of block a in its low half and of block b in its high half (per 128-bit
// half); out[j] holds column j the same way.
template <typename V>
void transpose4_pairs(const V f[4], V out[4]) {
  const V la = lo16(f[0], f[1]), ha = lo16(f[2], f[3]);
  const V lb = hi16(f[0], f[1]), hb = hi16(f[2], f[3]);
  const V pa = lo32(la, ha), qa = hi32(la, ha);
  const V pb = lo32(lb, hb), qb = hi32(lb, hb);
  out[0] = lo64(pa, pb);
  out[1] = hi64(pa, pb);
  out[2] = lo64(qa, qb);
  out[3] = hi64(qa, qb);
}

// The 4-point forward core transform, exact in 16 bits for 8-bit residuals.
template <typename V>
void fdct4_lanes(const V x[4], V y[4]) {
  const V s03 = add16(x[0], x[3]), d03 = sub16(x[0], x[3]);
  const V s12 = add16(x[1], x[2]), d12 = sub16(x[1], x[2]);
  y[0] = add16(s03, s12);
  y[1] = add16(add16(d03, d03), d12);
  y[2] = sub16(s03, s12);
  y[3] = sub16(d03, add16(d12, d12));
}

// Forward 4x4 transform of blocks side by side in 64-bit halves: r[y] row y
// of the residuals; u[k] holds the coefficients 4k .. 4k + 3 of each block
// in the block's half. Columns first, then rows (exact either way).
template <typename V>
void dct4x4_halves(const V r[4], V u[4]) {
  V w[4], x[4];
  fdct4_lanes<V>(r, w);
  transpose4_pairs<V>(w, x);
  fdct4_lanes<V>(x, u);
}

// The 4-point inverse on 16-bit lanes (wrapping, as the portable first pass
// reduces to 16 bits), and on 32-bit lanes with (h + 32) >> 6.
template <typename V>
void idct4_lanes(const V c[4], V out[4]) {
  const V e0 = add16(c[0], c[2]), e1 = sub16(c[0], c[2]);
  const V e2 = sub16(sra16(c[1], 1), c[3]), e3 = add16(c[1], sra16(c[3], 1));
  out[0] = add16(e0, e3);
  out[1] = add16(e1, e2);
  out[2] = sub16(e1, e2);
  out[3] = sub16(e0, e3);
}
template <typename V>
void idct4_lanes32(const V g[4], V out[4]) {
  const V e0 = add32(g[0], g[2]), e1 = sub32(g[0], g[2]);
  const V e2 = sub32(sra32(g[1], 1), g[3]), e3 = add32(g[1], sra32(g[3], 1));
  const V round = splat32<V>(32);
  out[0] = sra32(add32(add32(e0, e3), round), 6);
  out[1] = sra32(add32(add32(e1, e2), round), 6);
  out[2] = sra32(add32(sub32(e1, e2), round), 6);
  out[3] = sra32(add32(sub32(e0, e3), round), 6);
}

// The 8-point forward butterfly, exact in 16 bits for 8-bit residuals.
template <typename V>
void fdct8_lanes(const V x[8], V y[8]) {
  const V s07 = add16(x[0], x[7]), s16 = add16(x[1], x[6]);
  const V s25 = add16(x[2], x[5]), s34 = add16(x[3], x[4]);
  const V d07 = sub16(x[0], x[7]), d16 = sub16(x[1], x[6]);
  const V d25 = sub16(x[2], x[5]), d34 = sub16(x[3], x[4]);
  const V a0 = add16(s07, s34), a1 = add16(s16, s25);
  const V a2 = sub16(s07, s34), a3 = sub16(s16, s25);
  const V a4 = add16(add16(d16, d25), add16(d07, sra16(d07, 1)));
  const V a5 = sub16(sub16(d07, d34), add16(d25, sra16(d25, 1)));
  const V a6 = sub16(add16(d07, d34), add16(d16, sra16(d16, 1)));
  const V a7 = add16(sub16(d16, d25), add16(d34, sra16(d34, 1)));
  y[0] = add16(a0, a1);
  y[1] = add16(a4, sra16(a7, 2));
  y[2] = add16(a2, sra16(a3, 1));
  y[3] = add16(a5, sra16(a6, 2));
  y[4] = sub16(a0, a1);
  y[5] = sub16(a6, sra16(a5, 2));
  y[6] = sub16(sra16(a2, 1), a3);
  y[7] = sub16(sra16(a4, 2), a7);
}

// The 8-point inverse butterfly, exact in 32-bit lanes.
template <typename V>
void idct8_lanes32(const V d[8], V g[8]) {
  const V e0 = add32(d[0], d[4]), e2 = sub32(d[0], d[4]);
  const V e4 = sub32(sra32(d[2], 1), d[6]), e6 = add32(d[2], sra32(d[6], 1));
  const V e1 = sub32(sub32(d[5], d[3]), add32(d[7], sra32(d[7], 1)));
  const V e3 = sub32(add32(d[1], d[7]), add32(d[3], sra32(d[3], 1)));
  const V e5 = add32(sub32(d[7], d[1]), add32(d[5], sra32(d[5], 1)));
  const V e7 = add32(add32(d[3], d[5]), add32(d[1], sra32(d[1], 1)));
  const V f0 = add32(e0, e6), f6 = sub32(e0, e6);
  const V f2 = add32(e2, e4), f4 = sub32(e2, e4);
  const V f1 = add32(e1, sra32(e7, 2)), f7 = sub32(e7, sra32(e1, 2));
  const V f3 = add32(e3, sra32(e5, 2)), f5 = sub32(sra32(e3, 2), e5);
  g[0] = add32(f0, f7);
  g[1] = add32(f2, f5);
  g[2] = add32(f4, f3);
  g[3] = add32(f6, f1);
  g[4] = sub32(f6, f1);
  g[5] = sub32(f4, f3);
  g[6] = sub32(f2, f5);
  g[7] = sub32(f0, f7);
}

// 8x8 word transpose (per 128-bit half).
template <typename V>
void transpose8(const V in[8], V out[8]) {
  V a[8], b[8];
  for (int i = 0; i < 4; i++) {
    a[2 * i] = lo16(in[2 * i], in[2 * i + 1]);
    a[2 * i + 1] = hi16(in[2 * i], in[2 * i + 1]);
  }
  for (int i = 0; i < 2; i++)
    for (int j = 0; j < 2; j++) {
      b[4 * i + 2 * j] = lo32(a[4 * i + j], a[4 * i + j + 2]);
      b[4 * i + 2 * j + 1] = hi32(a[4 * i + j], a[4 * i + j + 2]);
    }
  for (int i = 0; i < 4; i++) {
    out[2 * i] = lo64(b[i], b[i + 4]);
    out[2 * i + 1] = hi64(b[i], b[i + 4]);
  }
}

}  // namespace
}  // namespace oriel_ns

#endif
