// Portable pixel metrics and copies: SAD, SSD, SATD, SA8D, multi-reference
// and scanning SADs, block mean and deviation, intra SATD costs, copies.
#include "common/pixel.h"

#include <cstdlib>
#include <cstring>

#include "common/intra_pred.h"

namespace oriel_ns {

namespace {

// One memcpy per row, so source and destination rows must not overlap.
template <int W, int H>
void copy_c(uint8_t *dst, int dst_stride, const uint8_t *src, int src_stride) {
  for (int y = 0; y < H; y++) memcpy(dst + y * dst_stride, src + y * src_stride, W);
}

// Worker behind every SAD here; a 16x16 block sums to at most 256 * 255 = 65280, well inside int.
int sad_wxh(const uint8_t *pix1, int stride1, const uint8_t *pix2, int stride2, int w, int h) {
  int sum = 0;
  for (int y = 0; y < h; y++, pix1 += stride1, pix2 += stride2)
    for (int x = 0; x < w; x++) sum += abs(pix1[x] - pix2[x]);
  return sum;
}

template <int W, int H>
int sad_c_k(const uint8_t *pix1, int stride1, const uint8_t *pix2, int stride2) {
  return sad_wxh(pix1, stride1, pix2, stride2, W, H);
}

// A 16x16 block can reach 256 * 255 * 255 = 16646400, which fits in int.
template <int W, int H>
int ssd_c(const uint8_t *pix1, int stride1, const uint8_t *pix2, int stride2) {
  int sum = 0;
  for (int y = 0; y < H; y++, pix1 += stride1, pix2 += stride2)
    for (int x = 0; x < W; x++) {
      int d = pix1[x] - pix2[x];
      sum += d * d;
    }
  return sum;
}

// Sum of |coefficients| of the unnormalised 4x4 Hadamard transform of
// pix1 - pix2. Each 32-bit word carries two 16-bit lanes (two columns), which
// is exact: no coefficient exceeds 4080 in magnitude.
int hadamard_abs_sum_4x4(const uint8_t *pix1, int stride1, const uint8_t *pix2, int stride2) {
  uint32_t tmp[4][2];
  for (int y = 0; y < 4; y++, pix1 += stride1, pix2 += stride2) {
    // Columns 0 and 2 share one word and columns 1 and 3 the other, so one add and one subtract do
    // two horizontal butterflies.
    uint32_t a0 = (pix1[0] - pix2[0]) + ((uint32_t)(pix1[2] - pix2[2]) << 16);
    uint32_t a1 = (pix1[1] - pix2[1]) + ((uint32_t)(pix1[3] - pix2[3]) << 16);
    tmp[y][0] = a0 + a1;  // lanes: d0 + d1, d2 + d3
    tmp[y][1] = a0 - a1;  // lanes: d0 - d1, d2 - d3
  }
  uint32_t sum = 0;
  for (int i = 0; i < 2; i++) {
    // Vertical butterflies over the four rows, applied to both lanes of each word at once.
    uint32_t s01 = tmp[0][i] + tmp[1][i], d01 = tmp[0][i] - tmp[1][i];
    uint32_t s23 = tmp[2][i] + tmp[3][i], d23 = tmp[2][i] - tmp[3][i];
    uint32_t v[4] = {s01 + s23, s01 - s23, d01 + d23, d01 - d23};
    for (uint32_t w : v) {
      // The word is lo + hi * 65536; a negative low lane borrows from
      // the high one, so take hi from the word minus lo.
      int lo = (int16_t)w;
      int hi = (int32_t)(w - (uint32_t)lo) >> 16;
      // The last horizontal stage: |lo + hi| + |lo - hi| equals 2 * max(|lo|, |hi|), so each 4x4
      // sum is even.
      sum += abs(lo + hi) + abs(lo - hi);
    }
  }
  return (int)sum;
}

template <int W, int H>
int satd_c_k(const uint8_t *pix1, int stride1, const uint8_t *pix2, int stride2) {
  int sum = 0;
  for (int y = 0; y < H; y += 4)
    for (int x = 0; x < W; x += 4)
      sum += hadamard_abs_sum_4x4(pix1 + y * stride1 + x, stride1, pix2 + y * stride2 + x, stride2);
  // Halving is exact since each 4x4 sum is even, so this total equals the sum of halved 4x4
  // results that the grid kernels return.
  return sum >> 1;
}

// The three butterfly stages of the 8-point Hadamard transform, in place.
void hadamard8(int *v) {
  // Stage one pairs neighbours, stage two pairs at distance two, stage three at distance four;
  // only magnitudes are summed later, so the output order does not matter.
  int a0 = v[0] + v[1], a1 = v[0] - v[1], a2 = v[2] + v[3], a3 = v[2] - v[3];
  int a4 = v[4] + v[5], a5 = v[4] - v[5], a6 = v[6] + v[7], a7 = v[6] - v[7];
  int b0 = a0 + a2, b1 = a1 + a3, b2 = a0 - a2, b3 = a1 - a3;
  int b4 = a4 + a6, b5 = a5 + a7, b6 = a4 - a6, b7 = a5 - a7;
  v[0] = b0 + b4;
  v[1] = b1 + b5;
  v[2] = b2 + b6;
  v[3] = b3 + b7;
  v[4] = b0 - b4;
  v[5] = b1 - b5;
  v[6] = b2 - b6;
  v[7] = b3 - b7;
}

// Sum of |coefficients| of the unnormalised 8x8 Hadamard transform.
int hadamard_abs_sum_8x8(const uint8_t *pix1, int stride1, const uint8_t *pix2, int stride2) {
  int d[8][8];
  // Rows are transformed in place first; the column pass then copies each column out so hadamard8
  // works on contiguous values.
  for (int y = 0; y < 8; y++) {
    for (int x = 0; x < 8; x++) d[y][x] = pix1[y * stride1 + x] - pix2[y * stride2 + x];
    hadamard8(d[y]);
  }
  int sum = 0;
  for (int x = 0; x < 8; x++) {
    int col[8];
    for (int y = 0; y < 8; y++) col[y] = d[y][x];
    hadamard8(col);
    for (int y = 0; y < 8; y++) sum += abs(col[y]);
  }
  return sum;
}

int sa8d_8x8_c(const uint8_t *pix1, int stride1, const uint8_t *pix2, int stride2) {
  // The raw sum is quartered to nearest: 10 gives (10 + 2) >> 2 = 3.
  return (hadamard_abs_sum_8x8(pix1, stride1, pix2, stride2) + 2) >> 2;
}

int sa8d_16x16_c(const uint8_t *pix1, int stride1, const uint8_t *pix2, int stride2) {
  // The four raw 8x8 sums are added before one rounding, so the result can differ from adding four
  // sa8d_8x8_c values.
  int sum = 0;
  for (int y = 0; y < 16; y += 8)
    for (int x = 0; x < 16; x += 8)
      sum += hadamard_abs_sum_8x8(pix1 + y * stride1 + x, stride1, pix2 + y * stride2 + x, stride2);
  return (sum + 2) >> 2;
}

template <int W, int H>
void sad_x4_c(const uint8_t *fenc, const uint8_t *ref0, const uint8_t *ref1, const uint8_t *ref2,
              const uint8_t *ref3, int ref_stride, int32_t *scores) {
  // fenc is read at a fixed stride of 16 while the candidates share ref_stride; scores come out in
  // reference order.
  scores[0] = sad_wxh(fenc, 16, ref0, ref_stride, W, H);
  scores[1] = sad_wxh(fenc, 16, ref1, ref_stride, W, H);
  scores[2] = sad_wxh(fenc, 16, ref2, ref_stride, W, H);
  scores[3] = sad_wxh(fenc, 16, ref3, ref_stride, W, H);
}

template <int W, int H>
void sad_x3_c(const uint8_t *fenc, const uint8_t *ref0, const uint8_t *ref1, const uint8_t *ref2,
              int ref_stride, int32_t *scores) {
  // Same as sad_x4_c with three candidates.
  scores[0] = sad_wxh(fenc, 16, ref0, ref_stride, W, H);
  scores[1] = sad_wxh(fenc, 16, ref1, ref_stride, W, H);
  scores[2] = sad_wxh(fenc, 16, ref2, ref_stride, W, H);
}

void sad_x4_8x8_packed_c(const uint8_t *fenc, const uint8_t *ref0, const uint8_t *ref1, const uint8_t *ref2,
                         const uint8_t *ref3, int ref_stride, int32_t *scores) {
  // The encode block here is packed at stride 8 instead of 16.
  scores[0] = sad_wxh(fenc, 8, ref0, ref_stride, 8, 8);
  scores[1] = sad_wxh(fenc, 8, ref1, ref_stride, 8, 8);
  scores[2] = sad_wxh(fenc, 8, ref2, ref_stride, 8, 8);
  scores[3] = sad_wxh(fenc, 8, ref3, ref_stride, 8, 8);
}

void sad_x3_8x8_packed_c(const uint8_t *fenc, const uint8_t *ref0, const uint8_t *ref1, const uint8_t *ref2,
                         int ref_stride, int32_t *scores) {
  scores[0] = sad_wxh(fenc, 8, ref0, ref_stride, 8, 8);
  scores[1] = sad_wxh(fenc, 8, ref1, ref_stride, 8, 8);
  scores[2] = sad_wxh(fenc, 8, ref2, ref_stride, 8, 8);
}

// Displacements 0..7 into sads[0..7]; with 16 sums also 16..23 into sads[8..15].
template <int N>
void sad_hscan_c(const uint8_t *fenc, const uint8_t *ref, int ref_stride, uint16_t *sads) {
  for (int i = 0; i < N; i++) {
    // i 8 maps to displacement 16, so the second half scans 16..23 and skips 8..15; ref must be
    // readable up to column 30 for N 16.
    int d = i < 8 ? i : i + 8;
    // An 8x8 SAD is at most 64 * 255 = 16320, so uint16_t holds it.
    sads[i] = (uint16_t)sad_wxh(fenc, 16, ref + d, ref_stride, 8, 8);
  }
}

int sad_chroma_8x8_c(const uint8_t *fenc_u, const uint8_t *fenc_v, const uint8_t *ref_u, const uint8_t *ref_v,
                     int ref_stride) {
  // Both encode planes are packed at stride 8; the two reference planes share ref_stride.
  return sad_wxh(fenc_u, 8, ref_u, ref_stride, 8, 8) + sad_wxh(fenc_v, 8, ref_v, ref_stride, 8, 8);
}

int sad_chroma_8x8_packed_c(const uint8_t *a_u, const uint8_t *a_v, const uint8_t *b_u, const uint8_t *b_v) {
  return sad_wxh(a_u, 8, b_u, 8, 8, 8) + sad_wxh(a_v, 8, b_v, 8, 8, 8);
}

// The fenc stride argument is ignored: the block is always read at stride 16.
int sad_16x16_fenc_c(const uint8_t *fenc, int, const uint8_t *pix, int stride) {
  return sad_wxh(fenc, 16, pix, stride, 16, 16);
}

int ssd_chroma_8x8_c(const uint8_t *a_u, const uint8_t *a_v, const uint8_t *b_u, const uint8_t *b_v) {
  return ssd_c<8, 8>(a_u, 8, b_u, 8) + ssd_c<8, 8>(a_v, 8, b_v, 8);
}

int ssd_chroma_4x4_c(const uint8_t *a_u, const uint8_t *a_v, const uint8_t *b_u, const uint8_t *b_v) {
  // The first plane of each pair is read at stride 4, the second at stride 8.
  return ssd_c<4, 4>(a_u, 4, b_u, 8) + ssd_c<4, 4>(a_v, 4, b_v, 8);
}

template <int N>
int mean_c(const uint8_t *pix) {
  int sum = 0;
  for (int y = 0; y < N; y++)
    for (int x = 0; x < N; x++) sum += pix[y * 16 + x];
  return sum / (N * N);
}

template <int N>
int mad_c(const uint8_t *pix, int mean) {
  // Mean absolute deviation from the mean the caller passes, which need not be the block's own,
  // truncated the same way.
  int sum = 0;
  for (int y = 0; y < N; y++)
    for (int x = 0; x < N; x++) sum += abs(pix[y * 16 + x] - mean);
  return sum / (N * N);
}

template <int Mode>
int intra_satd_16x16_c(const uint8_t *fenc, int fenc_stride, const uint8_t *edge) {
  // Predicts the block from edge into a buffer of stride 16 and scores fenc against it with the
  // same SATD used for inter blocks.
  uint8_t pred[16 * 16];
  intra_pred_16x16_c[Mode](edge, pred);
  return satd_c_k<16, 16>(fenc, fenc_stride, pred, 16);
}

void intra_satd_x3_8x8c_c(const uint8_t *left, const uint8_t *top, const uint8_t *fenc, int fenc_stride,
                          int32_t *scores) {
  // Left samples go at offset 8 and top samples at offset 24; every other byte stays 0. This is
  // the edge layout handed to intra_pred_8x8c_c.
  uint8_t edge[32] = {};
  memcpy(edge + 8, left, 8);
  memcpy(edge + 24, top, 8);
  static const int modes[3] = {0, 1, 2};  // DC, H, V
  for (int i = 0; i < 3; i++) {
    uint8_t pred[8 * 8];
    intra_pred_8x8c_c[modes[i]](edge, pred);
    // scores[i] holds the cost of modes[i]; the prediction is packed at stride 8.
    scores[i] = satd_c_k<8, 8>(fenc, fenc_stride, pred, 8);
  }
}

void intra_satd_x9_4x4_c(const uint8_t *left, const uint8_t *top, const uint8_t *fenc, int32_t *scores) {
  // All nine predictors are scored; fenc is read at stride 16, the prediction at stride 4, and
  // scores is indexed by mode.
  for (int mode = 0; mode < 9; mode++) {
    uint8_t pred[4 * 4];
    intra_pred_4x4_c[mode](left, top, pred);
    scores[mode] = satd_c_k<4, 4>(fenc, 16, pred, 4);
  }
}

template <int N>
void copy_save_edges_c(uint8_t *dst, int dst_stride, const uint8_t *src, int src_stride, uint8_t *right_col,
                       uint8_t *bottom_row) {
  // The right column is read back from dst after the copy and the bottom row copied from dst's
  // last row; each needs N bytes.
  copy_c<N, N>(dst, dst_stride, src, src_stride);
  for (int y = 0; y < N; y++) right_col[y] = dst[y * dst_stride + N - 1];
  memcpy(bottom_row, dst + (N - 1) * dst_stride, N);
}

void copy_8x8_to_stride16_c(uint8_t *dst, const uint8_t *src, int src_stride, uint8_t *right_col) {
  copy_c<8, 8>(dst, 16, src, src_stride);
  // The right column comes from src; it equals dst's since the copy is exact.
  for (int y = 0; y < 8; y++) right_col[y] = src[y * src_stride + 7];
}

// The 4x4 metric of each 4x4 block.
template <int (*Metric4x4)(const uint8_t *, int, const uint8_t *, int), int W, int H>
int grid_c(const uint8_t *pix1, int stride1, const uint8_t *pix2, int stride2, uint16_t *out, int out_stride) {
  // Block metrics go to row y / 4, column x / 4 of out. A 4x4 SAD is at most 4080 and a 4x4 SATD
  // at most 32640, so the 16-bit store loses nothing.
  int sum = 0;
  for (int y = 0; y < H; y += 4)
    for (int x = 0; x < W; x += 4) {
      const int v = Metric4x4(pix1 + y * stride1 + x, stride1, pix2 + y * stride2 + x, stride2);
      out[y / 4 * out_stride + x / 4] = static_cast<uint16_t>(v);
      sum += v;
    }
  return sum;
}
// Each 4x4 SATD is an even sum halved exactly, so the total this returns equals satd_c_k<W, H> on
// the same block.
template <int W, int H>
constexpr PixelGridFn satd_grid_c = grid_c<satd_c_k<4, 4>, W, H>;
template <int W, int H>
constexpr PixelGridFn sad_grid_c = grid_c<sad_c_k<4, 4>, W, H>;

template <int W, int H>
int satd_avg_grid_c(const uint8_t *fenc, const uint8_t *ref1, const uint8_t *ref2, int stride, uint16_t *out,
                    int out_stride) {
  // pred is packed at stride W and rounded like avg_wxh_c; both references share stride, while
  // fenc is read at stride 16.
  uint8_t pred[W * H];
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) pred[y * W + x] = uint8_t((ref1[y * stride + x] + ref2[y * stride + x] + 1) >> 1);
  return satd_grid_c<W, H>(fenc, 16, pred, W, out, out_stride);
}

}  // namespace

// Same size order as the setter's tables, 16x16 first and 4x4 last.
const PixelCmpFn sad_c[7] = {sad_c_k<16, 16>, sad_c_k<16, 8>, sad_c_k<8, 16>, sad_c_k<8, 8>,
                             sad_c_k<8, 4>,   sad_c_k<4, 8>,  sad_c_k<4, 4>};
const PixelCmpFn satd_c[7] = {satd_c_k<16, 16>, satd_c_k<16, 8>, satd_c_k<8, 16>, satd_c_k<8, 8>,
                              satd_c_k<8, 4>,   satd_c_k<4, 8>,  satd_c_k<4, 4>};

void setup_pixel_c(DspFunctions *t) {
  static const PixelCopyFn copies[7] = {copy_c<16, 16>, copy_c<16, 8>, copy_c<8, 16>, copy_c<8, 8>,
                                        copy_c<8, 4>,   copy_c<4, 8>,  copy_c<4, 4>};
  static const SadX4Fn x4[7] = {sad_x4_c<16, 16>, sad_x4_c<16, 8>, sad_x4_c<8, 16>, sad_x4_c<8, 8>,
                                sad_x4_c<8, 4>,   sad_x4_c<4, 8>,  sad_x4_c<4, 4>};
  static const SadX3Fn x3[7] = {sad_x3_c<16, 16>, sad_x3_c<16, 8>, sad_x3_c<8, 16>, sad_x3_c<8, 8>,
                                sad_x3_c<8, 4>,   sad_x3_c<4, 8>,  sad_x3_c<4, 4>};
  static const PixelGridFn satd_grids[7] = {satd_grid_c<16, 16>, satd_grid_c<16, 8>, satd_grid_c<8, 16>,
                                            satd_grid_c<8, 8>,   satd_grid_c<8, 4>,  satd_grid_c<4, 8>,
                                            satd_grid_c<4, 4>};
  static const PixelGridFn sad_grids[7] = {sad_grid_c<16, 16>, sad_grid_c<16, 8>, sad_grid_c<8, 16>,
                                           sad_grid_c<8, 8>,   sad_grid_c<8, 4>,  sad_grid_c<4, 8>,
                                           sad_grid_c<4, 4>};
  static const SatdAvgGridFn satd_avg_grids[7] = {
      satd_avg_grid_c<16, 16>, satd_avg_grid_c<16, 8>, satd_avg_grid_c<8, 16>, satd_avg_grid_c<8, 8>,
      satd_avg_grid_c<8, 4>,   satd_avg_grid_c<4, 8>,  satd_avg_grid_c<4, 4>};
  for (int k = 0; k < 7; k++) {
    t->copy[k] = copies[k];
    t->satd_grid[k] = satd_grids[k];
    t->satd_avg_grid[k] = satd_avg_grids[k];
    t->sad_grid[k] = sad_grids[k];
    t->satd[k] = satd_c[k];
    t->sad[k] = sad_c[k];
    t->sad_x4[k] = x4[k];
    t->sad_x3[k] = x3[k];
  }
  // The packed copies reuse the strided kernels; the caller passes the packed strides.
  t->copy_packed_16x16 = copy_c<16, 16>;
  t->copy_packed_8x8 = copy_c<8, 8>;
  t->copy_packed_4x4 = copy_c<4, 4>;
  // sa8d and ssd are filled only for the sizes listed, indexed by their PIXEL_ constants.
  t->sa8d[PIXEL_16x16] = sa8d_16x16_c;
  t->sa8d[PIXEL_8x8] = sa8d_8x8_c;
  t->ssd[PIXEL_16x16] = ssd_c<16, 16>;
  t->ssd[PIXEL_8x8] = ssd_c<8, 8>;
  t->ssd[PIXEL_4x4] = ssd_c<4, 4>;
  t->sad_hscan8_8x8 = sad_hscan_c<8>;
  t->sad_hscan16_8x8 = sad_hscan_c<16>;
  t->sad_x4_8x8_packed = sad_x4_8x8_packed_c;
  t->sad_x3_8x8_packed = sad_x3_8x8_packed_c;
  t->sad_8x8_packed = sad_c_k<8, 8>;
  t->sad_chroma_8x8 = sad_chroma_8x8_c;
  t->sad_chroma_8x8_packed = sad_chroma_8x8_packed_c;
  t->sad_16x16_fenc = sad_16x16_fenc_c;

  // Each slot's mode index selects the predictor in intra_pred_16x16_c.
  t->intra_satd_16x16[0] = intra_satd_16x16_c<0>;
  t->intra_satd_16x16[1] = intra_satd_16x16_c<1>;
  t->intra_satd_16x16[2] = intra_satd_16x16_c<2>;
  t->intra_satd_16x16[3] = nullptr;  // no plane-mode cost kernel in any layer
  t->intra_satd_16x16[4] = intra_satd_16x16_c<4>;
  t->intra_satd_16x16[5] = intra_satd_16x16_c<5>;
  t->intra_satd_16x16[6] = intra_satd_16x16_c<6>;
  t->intra_satd_x3_8x8c = intra_satd_x3_8x8c_c;
  t->intra_satd_x9_4x4 = intra_satd_x9_4x4_c;

  // Both mean and mad read buffers of stride 16.
  t->mean_16x16 = mean_c<16>;
  t->mad_16x16 = mad_c<16>;
  t->mean_8x8 = mean_c<8>;
  t->mad_8x8 = mad_c<8>;
  t->ssd_chroma_8x8 = ssd_chroma_8x8_c;
  t->ssd_chroma_4x4 = ssd_chroma_4x4_c;
  t->copy_16x16_save_edges = copy_save_edges_c<16>;
  t->copy_8x8_save_edges = copy_save_edges_c<8>;
  t->copy_8x8_to_stride16 = copy_8x8_to_stride16_c;
}

}  // namespace oriel_ns
