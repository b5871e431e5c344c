// Portable motion-compensation primitives: averaging, averaged-reference
// SAD, the half-pel 6-tap filter, chroma eighth-pel interpolation, the
// candidate-vector clamps and the 4x4 cache fill.
#include <cstdlib>

#include "common/dsp.h"

namespace oriel_ns {

namespace {

// Saturates an intermediate filter result to the 0..255 pixel range; each filter below clips
// through it after its rounding shift.
uint8_t clip_pixel(int v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); }

// Rounded average of two blocks with independent strides: (a + b + 1) >> 1 rounds halves up, so 3
// and 4 give 4.
void avg_wxh_c(uint8_t *dst, int dst_stride, const uint8_t *src1, int stride1, const uint8_t *src2,
               int stride2, int width, int height) {
  for (int y = 0; y < height; y++, dst += dst_stride, src1 += stride1, src2 += stride2)
    for (int x = 0; x < width; x++) dst[x] = (uint8_t)((src1[x] + src2[x] + 1) >> 1);
}

// Fixes the block size at compile time, so each size becomes a plain function of the table's
// pointer type.
template <int W, int H>
void avg_c(uint8_t *dst, int dst_stride, const uint8_t *src1, int stride1, const uint8_t *src2, int stride2) {
  avg_wxh_c(dst, dst_stride, src1, stride1, src2, stride2, W, H);
}

// SAD of src against the rounded average of two references, the same average avg_wxh_c writes, so
// the cost matches the averaged block without building it.
int sad_avg_wxh_c(const uint8_t *src, int src_stride, const uint8_t *ref1, int stride1, const uint8_t *ref2,
                  int stride2, int width, int height) {
  int sum = 0;
  for (int y = 0; y < height; y++, src += src_stride, ref1 += stride1, ref2 += stride2)
    for (int x = 0; x < width; x++) sum += abs(src[x] - ((ref1[x] + ref2[x] + 1) >> 1));
  return sum;
}

template <int W, int H>
int sad_avg_c(const uint8_t *src, int src_stride, const uint8_t *ref1, int stride1, const uint8_t *ref2,
              int stride2) {
  return sad_avg_wxh_c(src, src_stride, ref1, stride1, ref2, stride2, W, H);
}

// Taps 1, -5, 20, 20, -5, 1 sum to 32, so a flat area comes out 32 times too large and the
// half-pel planes shift by 5 after adding 16.
int tap6(int a, int b, int c, int d, int e, int f) { return a - 5 * b + 20 * c + 20 * d - 5 * e + f; }

// Horizontal, vertical and centre half-pel planes of height rows. The
// vertical plane is also written two columns left and three right of the
// area, since the centre filter needs those columns of vertical sums.
void hpel_filter_c(uint8_t *dsth, uint8_t *dstv, uint8_t *dstc, const uint8_t *src, int stride, int width,
                   int height, int16_t *tmp) {
  for (int y = 0; y < height; y++) {
    // j runs over -2..width + 2, giving tmp indices 0..width + 4: the six-sum window the centre
    // filter reads for x up to width - 1.
    for (int j = -2; j <= width + 2; j++) {
      // Taps rows -2..+3 around the current row, so the sample lies halfway between rows y and y +
      // 1; src needs two readable rows above and three below.
      int16_t v = (int16_t)tap6(src[j - 2 * stride], src[j - stride], src[j], src[j + stride],
                                src[j + 2 * stride], src[j + 3 * stride]);
      // tmp keeps the unrounded sum; for 8-bit input it stays within -2550..10710, so int16_t
      // holds it.
      tmp[j + 2] = v;
      dstv[j] = clip_pixel((v + 16) >> 5);
    }
    for (int x = 0; x < width; x++) {
      // The centre filters vertical sums horizontally, so its scale is 32 * 32 = 1024, hence + 512
      // and >> 10 instead of the >> 5 of the other planes.
      int c = tap6(tmp[x], tmp[x + 1], tmp[x + 2], tmp[x + 3], tmp[x + 4], tmp[x + 5]);
      dstc[x] = clip_pixel((c + 512) >> 10);
      // Horizontal half-pel between columns x and x + 1, reading src columns x - 2..x + 3.
      int h = tap6(src[x - 2], src[x - 1], src[x], src[x + 1], src[x + 2], src[x + 3]);
      dsth[x] = clip_pixel((h + 16) >> 5);
    }
    dsth += stride;
    dstv += stride;
    dstc += stride;
    src += stride;
  }
}

// Bilinear weights of the four neighbours for eighth-pel fraction
// (dy << 3) | dx; each row sums to 64.
struct ChromaWeights {
  // Zero-initialised so the constexpr constructor works on a fully defined array.
  uint8_t w[64][4]{};
  constexpr ChromaWeights() {
    for (int f = 0; f < 64; f++) {
      // Example: f = 19 gives dx 3 and dy 2, so the weights are 30, 18, 10 and 6, summing to 64.
      int dx = f & 7, dy = f >> 3;
      w[f][0] = (uint8_t)((8 - dx) * (8 - dy));
      w[f][1] = (uint8_t)(dx * (8 - dy));
      w[f][2] = (uint8_t)((8 - dx) * dy);
      w[f][3] = (uint8_t)(dx * dy);
    }
  }
};
constexpr ChromaWeights chroma_weights;

void mc_chroma_wxh(uint8_t *dst, int dst_stride, const uint8_t *src, int src_stride, int frac, int w, int h) {
  // frac must be 0..63, selecting one row of weights.
  const uint8_t *wt = chroma_weights.w[frac];
  // Each output reads a 2x2 neighbourhood, so src must hold w + 1 columns and h + 1 rows; with
  // frac 0 the weights are 64, 0, 0, 0 and (64 * s + 32) >> 6 returns s unchanged.
  for (int y = 0; y < h; y++, dst += dst_stride, src += src_stride)
    for (int x = 0; x < w; x++)
      dst[x] = (uint8_t)((wt[0] * src[x] + wt[1] * src[x + 1] + wt[2] * src[x + src_stride] +
                          wt[3] * src[x + src_stride + 1] + 32) >>
                         6);
}

template <int W, int H>
void mc_chroma_c(uint8_t *dst, int dst_stride, const uint8_t *src, int src_stride, int frac) {
  mc_chroma_wxh(dst, dst_stride, src, src_stride, frac, W, H);
}

// Same interpolation with the destination stride fixed at 8.
void mc_chroma_8x8_packed_c(uint8_t *dst, const uint8_t *src, int src_stride, int frac) {
  mc_chroma_wxh(dst, 8, src, src_stride, frac, 8, 8);
}

// A vector packs signed x in the low 16 bits and signed y in the high 16 bits.
int16_t mv_x(uint32_t mv) { return (int16_t)(mv & 0xffff); }
int16_t mv_y(uint32_t mv) { return (int16_t)(mv >> 16); }
// Each component is truncated to 16 bits before packing, the inverse of mv_x and mv_y for values
// in int16_t range.
uint32_t pack_mv(int x, int y) { return (uint16_t)x | (uint32_t)(uint16_t)y << 16; }
int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Limits are full-pel; the quarter-pel bounds are formed in 16 bits.
int mv_list_clamp_c(int32_t *dst, const int32_t *mvs, int count, uint32_t mv_min, uint32_t mv_max,
                    uint32_t skip_value) {
  if (count <= 0) return 0;
  // Example: a full-pel minimum x of -10 gives a quarter-pel bound of -40.
  int16_t min_x = (int16_t)(mv_x(mv_min) * 4), min_y = (int16_t)(mv_y(mv_min) * 4);
  int16_t max_x = (int16_t)(mv_x(mv_max) * 4), max_y = (int16_t)(mv_y(mv_max) * 4);
  for (int i = 0; i < count; i++) {
    uint32_t mv = (uint32_t)mvs[i];
    // Zero and skip_value are compared on the raw input vector; both are written as the zero
    // vector.
    if (mv == 0 || mv == skip_value)
      dst[i] = 0;
    else
      dst[i] = (int32_t)pack_mv(clamp(mv_x(mv), min_x, max_x), clamp(mv_y(mv), min_y, max_y));
  }
  // Every input slot writes one output; a count of zero or below writes nothing and returns 0.
  return count;
}

int mv_list_round_clamp_c(int32_t *dst, const int32_t *mvs, int count, uint32_t mv_min, uint32_t mv_max,
                          uint32_t skip_value) {
  if (count <= 0) return 0;
  for (int i = 0; i < count; i++) {
    uint32_t mv = (uint32_t)mvs[i];
    // Rounds quarter-pel to full-pel, halves upward: x 6 gives (6 + 2) >> 2 = 2 and x 5 gives 1.
    uint32_t rounded = pack_mv((mv_x(mv) + 2) >> 2, (mv_y(mv) + 2) >> 2);
    // Unlike mv_list_clamp_c, zero and skip_value are tested after rounding, so x 1, y 1 rounds to
    // zero and is written as 0.
    if (rounded == 0 || rounded == skip_value)
      dst[i] = 0;
    else
      dst[i] = (int32_t)pack_mv(clamp(mv_x(rounded), mv_x(mv_min), mv_x(mv_max)),
                                clamp(mv_y(rounded), mv_y(mv_min), mv_y(mv_max)));
  }
  return count;
}

void cache_fill_4x4_c(int32_t *dst, int32_t value) {
  // Rows of dst lie 8 int32_t apart; columns 4..7 of each row are left untouched.
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) dst[r * 8 + c] = value;
}

}  // namespace

// Slots 0..6 follow the size order 16x16, 16x8, 8x16, 8x8, 8x4, 4x8, 4x4; each chroma kernel is
// half its luma size in both dimensions.
void setup_mc_c(DspFunctions *t) {
  static const AvgFn avgs[7] = {avg_c<16, 16>, avg_c<16, 8>, avg_c<8, 16>, avg_c<8, 8>,
                                avg_c<8, 4>,   avg_c<4, 8>,  avg_c<4, 4>};
  static const SadAvgFn sad_avgs[7] = {sad_avg_c<16, 16>, sad_avg_c<16, 8>, sad_avg_c<8, 16>, sad_avg_c<8, 8>,
                                       sad_avg_c<8, 4>,   sad_avg_c<4, 8>,  sad_avg_c<4, 4>};
  // Per size k: one row taller, then four columns wider.
  static const AvgFn avg_exts[16] = {avg_c<16, 17>, avg_c<20, 16>, avg_c<16, 9>, avg_c<20, 8>,
                                     avg_c<8, 17>,  avg_c<12, 16>, avg_c<8, 9>,  avg_c<12, 8>,
                                     avg_c<8, 5>,   avg_c<12, 4>,  avg_c<4, 9>,  avg_c<8, 8>,
                                     avg_c<4, 5>,   avg_c<8, 4>,   avg_c<4, 3>,  avg_c<8, 2>};
  static const McChromaFn chromas[7] = {mc_chroma_c<8, 8>, mc_chroma_c<8, 4>, mc_chroma_c<4, 8>,
                                        mc_chroma_c<4, 4>, mc_chroma_c<4, 2>, mc_chroma_c<2, 4>,
                                        mc_chroma_c<2, 2>};
  for (int k = 0; k < 7; k++) {
    t->avg[k] = avgs[k];
    t->sad_avg[k] = sad_avgs[k];
    t->mc_chroma[k] = chromas[k];
  }
  // Slot 8 lies outside the 0..6 loop and repeats the 16x16 kernel.
  t->sad_avg[8] = sad_avg_c<16, 16>;
  // Two entries per size; the last pair, 4x3 and 8x2, extends a 4x2 block, one size beyond the
  // seven above.
  for (int i = 0; i < 16; i++) t->avg_ext[i] = avg_exts[i];
  t->avg_wxh = avg_wxh_c;
  t->hpel_filter = hpel_filter_c;
  t->mc_chroma_8x8_packed = mc_chroma_8x8_packed_c;
  t->mv_list_clamp = mv_list_clamp_c;
  t->mv_list_round_clamp = mv_list_round_clamp_c;
  t->cache_fill_4x4 = cache_fill_4x4_c;
}

}  // namespace oriel_ns
