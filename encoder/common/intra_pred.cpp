// Portable intra prediction: the H.264 16x16, 8x8, 4x4 and chroma
// predictors, the DC variants for missing neighbours, the 8x8 reference
// filter and the combined prediction-and-SAD kernels.
#include "common/intra_pred.h"

#include <cstdlib>
#include <cstring>

namespace oriel_ns {

namespace {

// Clamps to the 8-bit range, e.g. 300 gives 255 and -4 gives 0.
uint8_t clip_pixel(int v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); }

// dst is packed, with rows of n bytes and no stride.
void fill(uint8_t *dst, int n, int value) { memset(dst, value, n * n); }

// 16x16 edge: left[y] at 8 + y, top[x] at 32 + x, top-left at 7 and 31.
const uint8_t *left16(const uint8_t *edge) { return edge + 8; }
const uint8_t *top16(const uint8_t *edge) { return edge + 32; }

int sum(const uint8_t *p, int n) {
  int s = 0;
  for (int i = 0; i < n; i++) s += p[i];
  return s;
}

void pred16_v(const uint8_t *edge, uint8_t *dst) {
  for (int y = 0; y < 16; y++) memcpy(dst + 16 * y, top16(edge), 16);
}
void pred16_h(const uint8_t *edge, uint8_t *dst) {
  for (int y = 0; y < 16; y++) memset(dst + 16 * y, left16(edge)[y], 16);
}
// Mean of the 32 neighbours, rounded: with all of them at 100, (3200 + 16) >> 5 = 100.
void pred16_dc(const uint8_t *edge, uint8_t *dst) {
  fill(dst, 16, (sum(left16(edge), 16) + sum(top16(edge), 16) + 16) >> 5);
}
// Sixteen samples each, so +8 and >> 4 give the rounded mean.
void pred16_dc_left(const uint8_t *edge, uint8_t *dst) { fill(dst, 16, (sum(left16(edge), 16) + 8) >> 4); }
void pred16_dc_top(const uint8_t *edge, uint8_t *dst) { fill(dst, 16, (sum(top16(edge), 16) + 8) >> 4); }
// Flat mid-grey; the edge is never read.
void pred_dc_128_16(const uint8_t *, uint8_t *dst) { fill(dst, 16, 128); }

// Plane prediction for an n x n block whose left column and top row carry
// their corner at index -1; scale is 5 for luma 16x16 and 34 for chroma.
void pred_plane(const uint8_t *left, const uint8_t *top, int n, int scale, uint8_t *dst) {
  // H and V weigh the differences of sample pairs mirrored about the centre. For n = 16 the last
  // pair (i = 7) is top[15] and top[-1], which is why the corner must sit at index -1.
  int half = n / 2, h = 0, v = 0;
  for (int i = 0; i < half; i++) {
    h += (i + 1) * (top[half + i] - top[half - 2 - i]);
    v += (i + 1) * (left[half + i] - left[half - 2 - i]);
  }
  // a is 16 times the sum of the bottom-left and top-right neighbours. b and c scale the gradients
  // with rounding: for luma, h = 64 gives (320 + 32) >> 6 = 5.
  int a = 16 * (left[n - 1] + top[n - 1]);
  int b = (scale * h + 32) >> 6;
  int c = (scale * v + 32) >> 6;
  // Each sample is a plus the gradients times its distance from the centre, then rounded by +16 >>
  // 5 and clipped, because a steep gradient can leave 0..255.
  for (int y = 0; y < n; y++)
    for (int x = 0; x < n; x++)
      dst[y * n + x] = clip_pixel((a + b * (x - (half - 1)) + c * (y - (half - 1)) + 16) >> 5);
}
void pred16_plane(const uint8_t *edge, uint8_t *dst) { pred_plane(left16(edge), top16(edge), 16, 5, dst); }

// Chroma edge: left[y] at 8 + y, top[x] at 24 + x, top-left at 7 and 23.
const uint8_t *left_c(const uint8_t *edge) { return edge + 8; }
const uint8_t *top_c(const uint8_t *edge) { return edge + 24; }

// Fills each 4x4 quadrant of an 8x8 chroma block with its own value.
void fill_quadrants(uint8_t *dst, int tl, int tr, int bl, int br) {
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) dst[y * 8 + x] = (uint8_t)(y < 4 ? (x < 4 ? tl : tr) : (x < 4 ? bl : br));
}
// The top-left and bottom-right quadrants average both of their edges. Top-right uses only its top
// sums and bottom-left only its left sums. E.g. t0 = l0 = 400 gives (800 + 4) >> 3 = 100.
void predc_dc(const uint8_t *edge, uint8_t *dst) {
  int t0 = sum(top_c(edge), 4), t1 = sum(top_c(edge) + 4, 4);
  int l0 = sum(left_c(edge), 4), l1 = sum(left_c(edge) + 4, 4);
  fill_quadrants(dst, (t0 + l0 + 4) >> 3, (t1 + 2) >> 2, (l1 + 2) >> 2, (t1 + l1 + 4) >> 3);
}
void predc_dc_left(const uint8_t *edge, uint8_t *dst) {
  int l0 = (sum(left_c(edge), 4) + 2) >> 2, l1 = (sum(left_c(edge) + 4, 4) + 2) >> 2;
  fill_quadrants(dst, l0, l0, l1, l1);
}
void predc_dc_top(const uint8_t *edge, uint8_t *dst) {
  int t0 = (sum(top_c(edge), 4) + 2) >> 2, t1 = (sum(top_c(edge) + 4, 4) + 2) >> 2;
  fill_quadrants(dst, t0, t1, t0, t1);
}
void predc_h(const uint8_t *edge, uint8_t *dst) {
  for (int y = 0; y < 8; y++) memset(dst + 8 * y, left_c(edge)[y], 8);
}
void predc_v(const uint8_t *edge, uint8_t *dst) {
  for (int y = 0; y < 8; y++) memcpy(dst + 8 * y, top_c(edge), 8);
}
void predc_plane(const uint8_t *edge, uint8_t *dst) { pred_plane(left_c(edge), top_c(edge), 8, 34, dst); }
void pred_dc_128_8(const uint8_t *, uint8_t *dst) { fill(dst, 8, 128); }

// Neighbours of an N x N block (N = 4 or 8): t(x) = p[x, -1] for x = -1 ..
// 2N - 1 and l(y) = p[-1, y] for y = -1 .. N - 1. Each mode reads only the
// samples its equations name.
struct Neighbours {
  const uint8_t *left;  // left[y], top to bottom
  // Lets one set of equations read both the 4x4 edge, stored top to bottom, and the filtered 8x8
  // edge, stored bottom to top.
  int left_step;        // +1, or -1 for the filtered 8x8 edge stored bottom-up
  const uint8_t *top;   // top[x], top[-1] the corner
  int t(int x) const { return top[x]; }
  // l(-1) is the corner, taken from top[-1], so the corner is stored only once.
  int l(int y) const { return y < 0 ? top[-1] : left[y * left_step]; }
};

// Rounded 1-2-1 filter: f3(10, 20, 30) = (10 + 40 + 30 + 2) >> 2 = 20. f2 is the rounded average
// of two samples.
int f3(int a, int b, int c) { return (a + 2 * b + c + 2) >> 2; }
int f2(int a, int b) { return (a + b + 1) >> 1; }

template <int N>
int predict_sample(int mode, const Neighbours &p, int x, int y) {
  // DC (mode 2) and modes 9..11 never reach this switch because predict_block fills them itself.
  // The default case therefore serves only mode 8.
  switch (mode) {
    case 0:  // vertical
      return p.t(x);
    case 1:  // horizontal
      return p.l(y);
    case 3:  // diagonal down-left
      // The general formula would read t(2N) at the bottom-right sample, one past the edge. There
      // the last sample is weighted 3 instead.
      if (x == N - 1 && y == N - 1) return (p.t(2 * N - 2) + 3 * p.t(2 * N - 1) + 2) >> 2;
      return f3(p.t(x + y), p.t(x + y + 1), p.t(x + y + 2));
    case 4:  // diagonal down-right
      // Above the diagonal the samples come from the top row and below it from the left column.
      // The diagonal itself filters around the corner.
      if (x > y) return f3(p.t(x - y - 2), p.t(x - y - 1), p.t(x - y));
      if (x < y) return f3(p.l(y - x - 2), p.l(y - x - 1), p.l(y - x));
      return f3(p.t(0), p.t(-1), p.l(0));
    case 5: {  // vertical-right
      // Even z >= 0 uses the two-tap average, odd z the three-tap filter, z = -1 filters around
      // the corner, and lower z reads the left column. E.g. x = 1, y = 2 gives z = 0 and f2(t(-1),
      // t(0)).
      int z = 2 * x - y;
      if (z >= 0 && !(z & 1)) return f2(p.t(x - (y >> 1) - 1), p.t(x - (y >> 1)));
      if (z >= 0) return f3(p.t(x - (y >> 1) - 2), p.t(x - (y >> 1) - 1), p.t(x - (y >> 1)));
      if (z == -1) return f3(p.l(0), p.l(-1), p.t(0));
      return f3(p.l(y - 2 * x - 1), p.l(y - 2 * x - 2), p.l(y - 2 * x - 3));
    }
    case 6: {  // horizontal-down
      // The mirror of vertical-right, with the roles of x and y and of the top and left edges
      // swapped.
      int z = 2 * y - x;
      if (z >= 0 && !(z & 1)) return f2(p.l(y - (x >> 1) - 1), p.l(y - (x >> 1)));
      if (z >= 0) return f3(p.l(y - (x >> 1) - 2), p.l(y - (x >> 1) - 1), p.l(y - (x >> 1)));
      if (z == -1) return f3(p.l(0), p.l(-1), p.t(0));
      return f3(p.t(x - 2 * y - 1), p.t(x - 2 * y - 2), p.t(x - 2 * y - 3));
    }
    case 7:  // vertical-left
      // Even rows average two samples and odd rows filter three. Each pair of rows shifts one
      // sample to the right.
      if (!(y & 1)) return f2(p.t(x + (y >> 1)), p.t(x + (y >> 1) + 1));
      return f3(p.t(x + (y >> 1)), p.t(x + (y >> 1) + 1), p.t(x + (y >> 1) + 2));
    default: {  // 8: horizontal-up
      // For N = 4 the limit is 5. Below it, samples come from pairs or triples of the left column;
      // z = 5 (e.g. x = 3, y = 1) weighs l(2) once and l(3) three times; beyond it, l(3) is
      // repeated.
      int z = x + 2 * y, limit = 2 * N - 3;
      if (z < limit && !(z & 1)) return f2(p.l(y + (x >> 1)), p.l(y + (x >> 1) + 1));
      if (z < limit) return f3(p.l(y + (x >> 1)), p.l(y + (x >> 1) + 1), p.l(y + (x >> 1) + 2));
      if (z == limit) return (p.l(N - 2) + 3 * p.l(N - 1) + 2) >> 2;
      return p.l(N - 1);
    }
  }
}

// Modes 0..8 except DC (2), then DC-left, DC-top, DC-128 as 9..11.
template <int N, int Mode>
void predict_block(const Neighbours &p, uint8_t *dst) {
  // The shift is log2 N, so DC over 2N samples adds N and shifts by one more: for N = 4, (sum + 4)
  // >> 3.
  constexpr int shift = N == 4 ? 2 : 3;
  int dc;
  switch (Mode) {
    case 2:
      dc = 0;
      for (int i = 0; i < N; i++) dc += p.l(i) + p.t(i);
      fill(dst, N, (dc + N) >> (shift + 1));
      return;
    case 9:
      dc = 0;
      for (int i = 0; i < N; i++) dc += p.l(i);
      fill(dst, N, (dc + N / 2) >> shift);
      return;
    case 10:
      dc = 0;
      for (int i = 0; i < N; i++) dc += p.t(i);
      fill(dst, N, (dc + N / 2) >> shift);
      return;
    case 11:
      fill(dst, N, 128);
      return;
    // Mode is a template constant, so each instantiation keeps a single branch of predict_sample
    // for every sample.
    default:
      for (int y = 0; y < N; y++)
        for (int x = 0; x < N; x++) dst[y * N + x] = (uint8_t)predict_sample<N>(Mode, p, x, y);
  }
}

// Filtered 8x8 edge: p[-1, y] at 14 - y, corner at 15, p[x, -1] at 16 + x.
template <int Mode>
void pred8x8(const uint8_t *edge, uint8_t *dst) {
  // left is edge + 14 with step -1, so l(y) reads edge[14 - y]. t(-1) and l(-1) both read
  // edge[15].
  predict_block<8, Mode>(Neighbours{edge + 14, -1, edge + 16}, dst);
}

template <int Mode>
void pred4x4(const uint8_t *left, const uint8_t *top, uint8_t *dst) {
  // left and top are read as given, so top[-1] must hold the corner.
  predict_block<4, Mode>(Neighbours{left, 1, top}, dst);
}

// Bit 1 of want filters the corner and the left column, bit 2 the top row, and bit 4 the eight
// samples past it. Bit 8 of avail lets top[-1] take part, and bit 4 lets top[8] and beyond. The
// output layout is the one pred8x8 reads.
void filter_edge_8x8(const uint8_t *left, const uint8_t *top, int avail, int want, uint8_t *out) {
  if (want & 1) {
    out[15] = (uint8_t)f3(left[0], top[-1], top[0]);
    out[14] = (uint8_t)f3((avail & 8) ? top[-1] : left[0], left[0], left[1]);
    for (int y = 1; y <= 6; y++) out[14 - y] = (uint8_t)f3(left[y - 1], left[y], left[y + 1]);
    // The bottom sample has no neighbour below, so left[7] counts three times. out[6] repeats it
    // one past the column.
    out[7] = out[6] = (uint8_t)((left[6] + 3 * left[7] + 2) >> 2);
  }
  if (want & 2) {
    out[16] = (uint8_t)f3((avail & 8) ? top[-1] : top[0], top[0], top[1]);
    for (int x = 1; x <= 6; x++) out[16 + x] = (uint8_t)f3(top[x - 1], top[x], top[x + 1]);
    // Without top-right samples, top[7] stands in for top[8].
    out[23] = (uint8_t)f3(top[6], top[7], (avail & 4) ? top[8] : top[7]);
    if (want & 4) {
      if (avail & 4) {
        for (int x = 0; x <= 6; x++) out[24 + x] = (uint8_t)f3(top[7 + x], top[8 + x], top[9 + x]);
        out[31] = out[32] = (uint8_t)((top[14] + 3 * top[15] + 2) >> 2);
      } else {
        // Without top-right samples, the nine bytes out[24..32] repeat the unfiltered top[7].
        memset(out + 24, top[7], 9);
      }
    }
  }
}

// fenc is read with its stride, while pred is packed with rows of n bytes.
int sad_packed(const uint8_t *fenc, int fenc_stride, const uint8_t *pred, int n) {
  int s = 0;
  for (int y = 0; y < n; y++)
    for (int x = 0; x < n; x++) s += abs(fenc[y * fenc_stride + x] - pred[y * n + x]);
  return s;
}

// Scores of the predictors `modes` of one block against the source.
template <int N, int FencStride, int Count>
void sad_of_modes(const IntraPredFn *preds, const int (&modes)[Count], const uint8_t *edge,
                  const uint8_t *fenc, int32_t *scores) {
  // scores[i] belongs to modes[i], not to the slot number: x2 writes H and V to scores[0] and
  // scores[1].
  for (int i = 0; i < Count; i++) {
    uint8_t pred[N * N];
    preds[modes[i]](edge, pred);
    scores[i] = sad_packed(fenc, FencStride, pred, N);
  }
}

void intra_sad_x3_16x16_c(const uint8_t *edge, const uint8_t *fenc, int32_t *scores) {
  static const int modes[3] = {0, 1, 2};
  sad_of_modes<16, 16>(intra_pred_16x16_c, modes, edge, fenc, scores);
}
// In the chroma table slot 0 is DC, 1 horizontal and 2 vertical. fenc has stride 8 here but 16 in
// the x4 and x2 forms.
void intra_sad_x3_8x8c_c(const uint8_t *edge, const uint8_t *fenc, int32_t *scores) {
  static const int modes[3] = {0, 1, 2};
  sad_of_modes<8, 8>(intra_pred_8x8c_c, modes, edge, fenc, scores);
}
void intra_sad_x4_8x8c_c(const uint8_t *edge, const uint8_t *fenc, int32_t *scores) {
  static const int modes[4] = {0, 1, 2, 3};
  sad_of_modes<8, 16>(intra_pred_8x8c_c, modes, edge, fenc, scores);
}
void intra_sad_x2_8x8c_c(const uint8_t *edge, const uint8_t *fenc, int32_t *scores) {
  static const int modes[2] = {1, 2};
  sad_of_modes<8, 16>(intra_pred_8x8c_c, modes, edge, fenc, scores);
}
// Slot 2 of the 8x8 table is DC, which predict_block computes itself.
void intra_sad_x9_8x8_c(const uint8_t *edge, const uint8_t *fenc, int32_t *scores) {
  static const int modes[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  sad_of_modes<8, 16>(intra_pred_8x8_c, modes, edge, fenc, scores);
}

}  // namespace

const IntraPredFn intra_pred_16x16_c[7] = {pred16_v,       pred16_h,      pred16_dc,     pred16_plane,
                                           pred16_dc_left, pred16_dc_top, pred_dc_128_16};
const IntraPredFn intra_pred_8x8_c[12] = {pred8x8<0>, pred8x8<1>, pred8x8<2>,  pred8x8<3>,
                                          pred8x8<4>, pred8x8<5>, pred8x8<6>,  pred8x8<7>,
                                          pred8x8<8>, pred8x8<9>, pred8x8<10>, pred8x8<11>};
const IntraPred4x4Fn intra_pred_4x4_c[12] = {pred4x4<0>, pred4x4<1>, pred4x4<2>,  pred4x4<3>,
                                             pred4x4<4>, pred4x4<5>, pred4x4<6>,  pred4x4<7>,
                                             pred4x4<8>, pred4x4<9>, pred4x4<10>, pred4x4<11>};
// Unlike the 16x16 table, DC comes first, then horizontal, vertical and plane.
const IntraPredFn intra_pred_8x8c_c[7] = {predc_dc,      predc_h,      predc_v,      predc_plane,
                                          predc_dc_left, predc_dc_top, pred_dc_128_8};

// Copies whole arrays, with sizes taken from the portable tables, so each array in DspFunctions
// needs at least as many slots.
void setup_intra_pred_c(DspFunctions *t) {
  memcpy(t->intra_pred_16x16, intra_pred_16x16_c, sizeof(intra_pred_16x16_c));
  memcpy(t->intra_pred_8x8, intra_pred_8x8_c, sizeof(intra_pred_8x8_c));
  memcpy(t->intra_pred_4x4, intra_pred_4x4_c, sizeof(intra_pred_4x4_c));
  memcpy(t->intra_pred_8x8c, intra_pred_8x8c_c, sizeof(intra_pred_8x8c_c));
  t->intra_8x8_filter_edge = filter_edge_8x8;
  t->intra_sad_x4_8x8c = intra_sad_x4_8x8c_c;
  t->intra_sad_x2_8x8c = intra_sad_x2_8x8c_c;
  t->intra_sad_x3_16x16 = intra_sad_x3_16x16_c;
  t->intra_sad_x3_8x8c = intra_sad_x3_8x8c_c;
  t->intra_sad_x9_8x8 = intra_sad_x9_8x8_c;
}

}  // namespace oriel_ns
