// Portable forward and inverse transforms (4x4, 8x8, luma DC Hadamard) and
// the zig-zag scans. Coefficient (u horizontal, v vertical) of a 4x4 block
// sits at 4u + v, of an 8x8 block at 8u + v.
#include "common/transform.h"

#include <cstring>

#include "common/scan_tables.h"

namespace oriel_ns {

namespace {

// Clamps to the 8-bit sample range: 260 gives 255 and -3 gives 0.
uint8_t clip_pixel(int v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); }

// Raster position of the 4x4 block i of a 16x16 area in H.264 luma order.
const uint8_t luma4x4_raster[16] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};

// Subtracts pred from src and runs the 4-point integer transform along each row into tmp[y][u],
// then down each column, storing coefficient (u, v) at 4u + v. A flat residual of 1 puts 4 in
// every tmp[y][0], so coefs[0] = 16 and every other coefficient is 0.
void dct4x4_sub_c(int16_t *coefs, const uint8_t *src, int src_stride, const uint8_t *pred, int pred_stride) {
  int tmp[4][4];  // [y][u]
  for (int y = 0; y < 4; y++) {
    const uint8_t *s = src + y * src_stride, *p = pred + y * pred_stride;
    int d0 = s[0] - p[0], d1 = s[1] - p[1], d2 = s[2] - p[2], d3 = s[3] - p[3];
    int s03 = d0 + d3, d03 = d0 - d3, s12 = d1 + d2, d12 = d1 - d2;
    tmp[y][0] = s03 + s12;
    tmp[y][1] = 2 * d03 + d12;
    tmp[y][2] = s03 - s12;
    tmp[y][3] = d03 - 2 * d12;
  }
  for (int u = 0; u < 4; u++) {
    int s03 = tmp[0][u] + tmp[3][u], d03 = tmp[0][u] - tmp[3][u];
    int s12 = tmp[1][u] + tmp[2][u], d12 = tmp[1][u] - tmp[2][u];
    coefs[4 * u + 0] = (int16_t)(s03 + s12);
    coefs[4 * u + 1] = (int16_t)(2 * d03 + d12);
    coefs[4 * u + 2] = (int16_t)(s03 - s12);
    coefs[4 * u + 3] = (int16_t)(d03 - 2 * d12);
  }
}

// The four 4x4 blocks of an 8x8 area in raster order (b 0 top-left, 1 top-right, 2 bottom-left, 3
// bottom-right), 16 coefficients each, with one stride per buffer.
void dct4x4_sub_8x8_c(int16_t *coefs, const uint8_t *src, int src_stride, const uint8_t *pred,
                      int pred_stride) {
  for (int b = 0; b < 4; b++) {
    int x = 4 * (b & 1), y = 4 * (b >> 1);
    dct4x4_sub_c(coefs + 16 * b, src + y * src_stride + x, src_stride, pred + y * pred_stride + x,
                 pred_stride);
  }
}

// Both buffers have stride 16. Output block i is luma-order block i, placed by luma4x4_raster: i =
// 2 maps to raster 4, which is row 1, column 0, at offset 64.
void dct4x4_sub_16x16_c(int16_t *coefs, const uint8_t *src, const uint8_t *pred) {
  for (int i = 0; i < 16; i++) {
    int p = luma4x4_raster[i];
    int offset = 4 * (p >> 2) * 16 + 4 * (p & 3);
    dct4x4_sub_c(coefs + 16 * i, src + offset, 16, pred + offset, 16);
  }
}

// One dimension of the forward 8x8 transform.
void dct8_1d(const int x[8], int y[8]) {
  int s07 = x[0] + x[7], s16 = x[1] + x[6], s25 = x[2] + x[5], s34 = x[3] + x[4];
  int d07 = x[0] - x[7], d16 = x[1] - x[6], d25 = x[2] - x[5], d34 = x[3] - x[4];
  int a0 = s07 + s34, a1 = s16 + s25, a2 = s07 - s34, a3 = s16 - s25;
  int a4 = d16 + d25 + d07 + (d07 >> 1);
  int a5 = d07 - d34 - d25 - (d25 >> 1);
  int a6 = d07 + d34 - d16 - (d16 >> 1);
  int a7 = d16 - d25 + d34 + (d34 >> 1);
  // A flat input of 1 in all eight gives a0 = a1 = 4 and every difference 0, so y[0] = 8 and the
  // other seven outputs are 0.
  y[0] = a0 + a1;
  y[1] = a4 + (a7 >> 2);
  y[2] = a2 + (a3 >> 1);
  y[3] = a5 + (a6 >> 2);
  y[4] = a0 - a1;
  y[5] = a6 - (a5 >> 2);
  y[6] = (a2 >> 1) - a3;
  y[7] = (a4 >> 2) - a7;
}

// Columns first (kept as 16 bits), then rows: the shifts make the order matter.
void dct8x8_sub_strided(int16_t *coefs, const uint8_t *src, const uint8_t *pred, int pred_stride) {
  // Column results are truncated to int16 before the row pass reads them. Coefficient (u, v) lands
  // at 8u + v.
  int16_t tmp[8][8];  // [v][x]
  for (int x = 0; x < 8; x++) {
    int col[8], out[8];
    // src rows are always 16 samples apart, whatever pred_stride is.
    for (int y = 0; y < 8; y++) col[y] = src[y * 16 + x] - pred[y * pred_stride + x];
    dct8_1d(col, out);
    for (int v = 0; v < 8; v++) tmp[v][x] = (int16_t)out[v];
  }
  for (int v = 0; v < 8; v++) {
    int row[8], out[8];
    for (int x = 0; x < 8; x++) row[x] = tmp[v][x];
    dct8_1d(row, out);
    for (int u = 0; u < 8; u++) coefs[8 * u + v] = (int16_t)out[u];
  }
}

void dct8x8_sub_c(int16_t *coefs, const uint8_t *src, const uint8_t *pred) {
  // The source is read at stride 16 and the prediction packed at stride 8.
  dct8x8_sub_strided(coefs, src, pred, 8);
}

void dct8x8_sub_16x16_c(int16_t *coefs, const uint8_t *src, const uint8_t *pred) {
  for (int b = 0; b < 4; b++) {
    // The four 8x8 quadrants in raster order, 64 coefficients each: b = 1 starts at offset 8 and b
    // = 2 at 128, which is 8 rows of 16.
    int offset = 8 * (b >> 1) * 16 + 8 * (b & 1);
    dct8x8_sub_strided(coefs + 64 * b, src + offset, pred + offset, 16);
  }
}

// The 4-point Hadamard used by both luma DC transforms.
void hadamard4(int a, int b, int c, int d, int out[4]) {
  out[0] = a + b + c + d;
  out[1] = a + b - c - d;
  out[2] = a - b - c + d;
  out[3] = a - b + c - d;
}

// The row Hadamards are kept as int16, then the column Hadamards run and each result is halved
// with (t + 1) >> 1. Writing at 4k + j puts the row-pass index first, which matches the
// coefficient layout. Sixteen DCs of 1 give rows[r][0] = 4, t[0] = 16 and dc[0] = 8.
void dct4x4_dc_c(int16_t *dc) {
  int16_t rows[4][4];
  for (int r = 0; r < 4; r++) {
    int w[4];
    hadamard4(dc[4 * r], dc[4 * r + 1], dc[4 * r + 2], dc[4 * r + 3], w);
    for (int k = 0; k < 4; k++) rows[r][k] = (int16_t)w[k];
  }
  for (int k = 0; k < 4; k++) {
    int t[4];
    hadamard4(rows[0][k], rows[1][k], rows[2][k], rows[3][k], t);
    for (int j = 0; j < 4; j++) dc[4 * k + j] = (int16_t)((t[j] + 1) >> 1);
  }
}

// Both pointer arguments are ignored. It runs the same two Hadamard passes as dct4x4_dc_c, with
// int intermediates and no halving.
void idct4x4_dc_c(void *, void *, int16_t *dc) {
  int rows[4][4];
  for (int r = 0; r < 4; r++) hadamard4(dc[4 * r], dc[4 * r + 1], dc[4 * r + 2], dc[4 * r + 3], rows[r]);
  for (int k = 0; k < 4; k++) {
    int t[4];
    hadamard4(rows[0][k], rows[1][k], rows[2][k], rows[3][k], t);
    for (int j = 0; j < 4; j++) dc[4 * k + j] = (int16_t)t[j];
  }
}

// Odd inputs enter halved by an arithmetic shift.
void idct4_1d(int d0, int d1, int d2, int d3, int out[4]) {
  int e0 = d0 + d2, e1 = d0 - d2, e2 = (d1 >> 1) - d3, e3 = d1 + (d3 >> 1);
  out[0] = e0 + e3;
  out[1] = e1 + e2;
  out[2] = e1 - e2;
  out[3] = e0 - e3;
}

// Each first-pass call takes the four horizontal frequencies of one vertical frequency v and
// yields one row of partial results. The second pass runs down each column, rounds with (out + 32)
// >> 6, adds the prediction and clips. A lone coefs[0] = 64 gives 64 at every sample, so each
// pixel becomes pred + 1. coefs is never written.
void idct4x4_add_c(uint8_t *dst, int dst_stride, const uint8_t *pred, int pred_stride, int16_t *coefs) {
  int16_t tmp[4][4];  // [v][x]: horizontal pass first, as the standard orders it
  for (int v = 0; v < 4; v++) {
    int out[4];
    idct4_1d(coefs[v], coefs[4 + v], coefs[8 + v], coefs[12 + v], out);
    for (int x = 0; x < 4; x++) tmp[v][x] = (int16_t)out[x];
  }
  for (int x = 0; x < 4; x++) {
    int out[4];
    idct4_1d(tmp[0][x], tmp[1][x], tmp[2][x], tmp[3][x], out);
    for (int y = 0; y < 4; y++)
      dst[y * dst_stride + x] = clip_pixel(pred[y * pred_stride + x] + ((out[y] + 32) >> 6));
  }
}

// Uses the same block order as dct4x4_sub_8x8_c, so the two pair up over one 8x8 area.
void idct4x4_add_8x8_c(uint8_t *dst, int dst_stride, const uint8_t *pred, int pred_stride, int16_t *coefs) {
  for (int b = 0; b < 4; b++) {
    int x = 4 * (b & 1), y = 4 * (b >> 1);
    idct4x4_add_c(dst + y * dst_stride + x, dst_stride, pred + y * pred_stride + x, pred_stride,
                  coefs + 16 * b);
  }
}

// Places blocks in luma order through luma4x4_raster at stride 16, as dct4x4_sub_16x16_c does.
// Each block is copied to a local because idct4x4_add_c takes a non-const pointer and coefs is
// const here.
void idct4x4_add_16x16_c(uint8_t *dst, const uint8_t *pred, const int16_t *coefs) {
  for (int i = 0; i < 16; i++) {
    int p = luma4x4_raster[i];
    int offset = 4 * (p >> 2) * 16 + 4 * (p & 3);
    int16_t block[16];
    memcpy(block, coefs + 16 * i, sizeof(block));
    idct4x4_add_c(dst + offset, 16, pred + offset, 16, block);
  }
}

// d[0] reaches all eight outputs with weight +1, through f0 or f6. This is what lets idct8x8_add_c
// round every sample through the DC alone.
void idct8_1d(const int d[8], int g[8]) {
  int e0 = d[0] + d[4];
  int e1 = -d[3] + d[5] - d[7] - (d[7] >> 1);
  int e2 = d[0] - d[4];
  int e3 = d[1] + d[7] - d[3] - (d[3] >> 1);
  int e4 = (d[2] >> 1) - d[6];
  int e5 = -d[1] + d[7] + d[5] + (d[5] >> 1);
  int e6 = d[2] + (d[6] >> 1);
  int e7 = d[3] + d[5] + d[1] + (d[1] >> 1);
  int f0 = e0 + e6, f1 = e1 + (e7 >> 2), f2 = e2 + e4, f3 = e3 + (e5 >> 2);
  int f4 = e2 - e4, f5 = (e3 >> 2) - e5, f6 = e0 - e6, f7 = e7 - (e1 >> 2);
  g[0] = f0 + f7;
  g[1] = f2 + f5;
  g[2] = f4 + f3;
  g[3] = f6 + f1;
  g[4] = f6 - f1;
  g[5] = f4 - f3;
  g[6] = f2 - f5;
  g[7] = f0 - f7;
}

// Works in place: the rounding constant rides on the DC coefficient, and the
// horizontal pass leaves its 16-bit results in the coefficient block.
void idct8x8_add_c(uint8_t *dst, int dst_stride, const uint8_t *pred, int pred_stride, int16_t *coefs) {
  // After both passes, adding 32 to the DC adds 32 to every sample, so the plain >> 6 below
  // rounds. A lone coefs[0] = 32 becomes 64 everywhere and adds 1 to each pixel. The caller's
  // block is left holding first-pass results.
  coefs[0] = (int16_t)(coefs[0] + 32);
  for (int v = 0; v < 8; v++) {
    int in[8], out[8];
    for (int u = 0; u < 8; u++) in[u] = coefs[8 * u + v];
    idct8_1d(in, out);
    for (int x = 0; x < 8; x++) coefs[8 * x + v] = (int16_t)out[x];
  }
  for (int x = 0; x < 8; x++) {
    int in[8], out[8];
    for (int v = 0; v < 8; v++) in[v] = coefs[8 * x + v];
    idct8_1d(in, out);
    for (int y = 0; y < 8; y++)
      dst[y * dst_stride + x] = clip_pixel(pred[y * pred_stride + x] + (out[y] >> 6));
  }
}

void dc_add_4x4(uint8_t *dst, const uint8_t *pred, int stride, int dc) {
  // dc is rounded once for all 16 samples: dc = 100 gives (100 + 32) >> 6 = 2. dst and pred share
  // one stride.
  int r = (dc + 32) >> 6;
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) dst[y * stride + x] = clip_pixel(pred[y * stride + x] + r);
}

// Both buffers are 8 samples wide, and dc[b] holds the four 4x4 blocks in raster order.
void idct4x4_dc_add_8x8_c(uint8_t *dst, const uint8_t *pred, const int16_t *dc) {
  for (int b = 0; b < 4; b++) {
    int offset = 4 * (b >> 1) * 8 + 4 * (b & 1);
    dc_add_4x4(dst + offset, pred + offset, 8, dc[b]);
  }
}

// Uses stride 16, and dc[b] is in raster order (row b >> 2, column b & 3), unlike the luma order
// of idct4x4_add_16x16_c.
void idct4x4_dc_add_16x16_c(uint8_t *dst, const uint8_t *pred, const int16_t *dc) {
  for (int b = 0; b < 16; b++) {
    int offset = 4 * (b >> 2) * 16 + 4 * (b & 3);
    dc_add_4x4(dst + offset, pred + offset, 16, dc[b]);
  }
}

using scan_tables::kScan4;
using scan_tables::kScan8;

void zigzag_scan_4x4_c(int16_t *dst, const int16_t *src) {
  // kScan4 holds the zig-zag in the coefficient layout. Raster 1 (x 1, y 0) becomes index 4, so
  // dst[1] = src[4]. Raster 4 becomes index 1, so dst[2] = src[1].
  for (int i = 0; i < 16; i++) dst[i] = src[kScan4.pos[i]];
}

void zigzag_scan_8x8_c(int16_t *dst, const int16_t *src) {
  for (int i = 0; i < 64; i++) dst[i] = src[kScan8.pos[i]];
}

void zigzag_unscan_4x4_c(int16_t *dst, const int16_t *src) {
  // Writes back through the same permutation, so it undoes zigzag_scan_4x4_c and fills all 16
  // entries.
  for (int i = 0; i < 16; i++) dst[kScan4.pos[i]] = src[i];
}

// Part i takes every fourth coefficient from i (src[i], src[4 + i], and so on) and is stored as
// dst[16i .. 16i + 15]. The 64-bit mask is nz_mask[0] low and nz_mask[1] high. For block 0, 4, 8
// or 12, the cleared span covers the positions of luma blocks block .. block + 3; for block 0 that
// is bits 14 to 17 and 26 to 29, which hold 14, 16, 26 and 28. Each part with a nonzero
// coefficient then sets the low bit at its block's position.
void zigzag_interleave_8x8_cavlc_c(int16_t *dst, const int16_t *src, uint32_t *nz_mask, int block) {
  uint64_t mask = nz_mask[0] | (uint64_t)nz_mask[1] << 32;
  mask &= ~((uint64_t)0xF00F << scan_tables::kNzBitPosition[block]);
  for (int i = 0; i < 4; i++) {
    bool nonzero = false;
    for (int k = 0; k < 16; k++) {
      dst[16 * i + k] = src[4 * k + i];
      nonzero |= src[4 * k + i] != 0;
    }
    if (nonzero) mask |= (uint64_t)1 << scan_tables::kNzBitPosition[block + i];
  }
  nz_mask[0] = (uint32_t)mask;
  nz_mask[1] = (uint32_t)(mask >> 32);
}

}  // namespace

// Points each transform, scan and interleave entry named here at this file's portable kernel.
// Other entries of the table are left as they were.
void setup_transform_c(DspFunctions *t) {
  t->idct4x4_add_8x8 = idct4x4_add_8x8_c;
  t->idct8x8_add = idct8x8_add_c;
  t->idct4x4_add = idct4x4_add_c;
  t->idct4x4_dc_add_8x8 = idct4x4_dc_add_8x8_c;
  t->idct4x4_dc_add_16x16 = idct4x4_dc_add_16x16_c;
  t->idct4x4_add_16x16 = idct4x4_add_16x16_c;
  t->idct4x4_dc = idct4x4_dc_c;
  t->dct4x4_sub = dct4x4_sub_c;
  t->dct4x4_sub_8x8 = dct4x4_sub_8x8_c;
  t->dct4x4_sub_16x16 = dct4x4_sub_16x16_c;
  t->dct8x8_sub = dct8x8_sub_c;
  t->dct4x4_dc = dct4x4_dc_c;
  t->dct8x8_sub_16x16 = dct8x8_sub_16x16_c;
  t->zigzag_scan_4x4 = zigzag_scan_4x4_c;
  t->zigzag_scan_8x8 = zigzag_scan_8x8_c;
  t->zigzag_unscan_4x4 = zigzag_unscan_4x4_c;
  t->zigzag_interleave_8x8_cavlc = zigzag_interleave_8x8_cavlc_c;
}

}  // namespace oriel_ns
