#include "lookahead_search.h"

#include <algorithm>
#include <cstring>

#include "encoder/common/dsp.h"
#include "me_hexagon.h"
#include "me_packed_min.h"
#include "me_patterns.h"
#include "me_qpel.h"

namespace oriel_ns {

namespace {

constexpr int32_t kCrossStart = 268435455;  // 2^28 - 1: any real cost is below

// After a move to diamond point i, the points scored next: all but the way
// back.
constexpr uint8_t kDiamondNext[4][3] = {{0, 2, 3}, {1, 2, 3}, {0, 1, 2}, {0, 1, 3}};

const uint8_t *whole_at(const LowresSearch &s, MotionVector whole) {
  return s.ref[0] + whole.y * s.stride + whole.x;
}

// The two planes (and their offsets) whose average is the prediction of a
// fractional vector; false when a single plane holds it (first only).
bool plane_pair(const LowresSearch &s, MotionVector mv, const uint8_t *&first, const uint8_t *&second) {
  const QpelSources q = qpel_sources(s.ref, s.stride, mv);
  first = q.first;
  second = q.second;
  return q.average;
}

// As lowres_ref_pred, but an average covers one row more (tall) or four
// columns more (wide), so that two neighbours come from one prediction; an
// average is written at stride 32.
const uint8_t *pred_extended(const LowresSearch &s, uint8_t *buffer, MotionVector mv, bool tall, int32_t &stride) {
  const uint8_t *a, *b;
  if (!plane_pair(s, mv, a, b)) {
    stride = s.stride;
    return a;
  }
  g_dsp.avg_ext[2 * PIXEL_8x8 + (tall ? 0 : 1)](buffer, 32, a, s.stride, b, s.stride);
  stride = 32;
  return buffer;
}

// The block's whole-sample points within the window the hexagon walk goes
// on from.
struct WholePointsInside : WholePelPoints {
  MotionVector lo, hi;
  bool inside(MotionVector v) const { return mv_inside(v, lo, hi); }
};

// Copies rows x cols at stride 32 so that two predictions share a stride.
const uint8_t *restride(const uint8_t *src, int32_t src_stride, uint8_t *buffer, int rows, int cols) {
  for (int y = 0; y < rows; y++) std::memcpy(buffer + 32 * y, src + y * src_stride, size_t(cols));
  return buffer;
}

// The positions of one cross line: from lo to hi in steps, scored in
// groups of four and then one by one.
struct CrossLine {
  int32_t lo, hi, step;
};

template <typename PositionFn, typename CostFn>
int32_t cross_line(const LowresSearch &s, const CrossLine &line, const CrossSearch &c, PositionFn at, CostFn cost,
                   int32_t &best_offset) {
  int32_t best = kCrossStart;
  int32_t o = line.lo;
  alignas(16) int32_t scores[4];
  auto take = [&](int32_t score, int32_t offset) {
    if (score < best) {
      best = score;
      best_offset = offset;
    }
  };
  for (; o + 3 * line.step <= line.hi; o += 4 * line.step) {
    g_dsp.sad_x4[PIXEL_8x8](s.block, at(o), at(o + line.step), at(o + 2 * line.step), at(o + 3 * line.step),
                            s.stride, scores);
    for (int k = 0; k < 4; k++)
      take(scores[k] + cost(c.simple_mv ? o + 2 * line.step : o + k * line.step), o + k * line.step);
    if (c.skip && best <= c.threshold) return best;
  }
  for (; o <= line.hi; o += line.step) take(g_dsp.sad[PIXEL_8x8](s.block, 16, at(o), s.stride) + cost(o), o);
  return best;
}

}  // namespace

int32_t LowresSearch::whole_cost(MotionVector whole) const {
  return g_dsp.sad[PIXEL_8x8](block, 16, whole_at(*this, whole), stride) + mv_cost(mv_quarter(whole));
}

int32_t lowres_ref_cost(const LowresSearch &s, MotionVector mv) {
  const uint8_t *a, *b;
  if (!plane_pair(s, mv, a, b)) return g_dsp.sad[PIXEL_8x8](s.block, 16, a, s.stride);
  return g_dsp.sad_avg[PIXEL_8x8](s.block, 16, a, s.stride, b, s.stride);
}

const uint8_t *lowres_ref_pred(const LowresSearch &s, uint8_t *buffer, MotionVector mv, int32_t &stride) {
  const uint8_t *a, *b;
  if (!plane_pair(s, mv, a, b)) {
    stride = s.stride;
    return a;
  }
  g_dsp.avg[PIXEL_8x8](buffer, 16, a, s.stride, b, s.stride);
  stride = 16;
  return buffer;
}

int32_t lowres_search_diamond(const LowresSearch &s, MotionVector &mv, int32_t start_cost, int32_t range,
                              MotionVector lo, MotionVector hi) {
  alignas(16) int32_t scores[4];
  PackedMin best(start_cost, 0);  // code 0 stays, i + 1 moves by kDiamond[i]
  auto offer = [&](int32_t score, int i) { best.offer(score + s.mv_cost(mv_quarter(mv_add(mv, kDiamond[i]))), i + 1); };
  g_dsp.sad_x4[PIXEL_8x8](s.block, whole_at(s, mv_add(mv, kDiamond[0])), whole_at(s, mv_add(mv, kDiamond[1])),
                          whole_at(s, mv_add(mv, kDiamond[2])), whole_at(s, mv_add(mv, kDiamond[3])), s.stride, scores);
  for (int i = 0; i < 4; i++) offer(scores[i], i);
  if (best.code() == 0) return best.cost();
  int last_step = best.code() - 1;
  mv = mv_add(mv, kDiamond[last_step]);
  for (int32_t n = 0; n < range - 1 && mv_inside(mv, lo, hi); n++) {
    const uint8_t *next = kDiamondNext[last_step];
    best = PackedMin(best.cost(), 0);
    g_dsp.sad_x3[PIXEL_8x8](s.block, whole_at(s, mv_add(mv, kDiamond[next[0]])),
                            whole_at(s, mv_add(mv, kDiamond[next[1]])), whole_at(s, mv_add(mv, kDiamond[next[2]])),
                            s.stride, scores);
    for (int k = 0; k < 3; k++) offer(scores[k], next[k]);
    if (best.code() == 0) break;
    last_step = best.code() - 1;
    mv = mv_add(mv, kDiamond[last_step]);
  }
  return best.cost();
}

int32_t lowres_search_hex(const LowresSearch &s, MotionVector &mv, int32_t start_cost, int32_t range,
                          MotionVector lo, MotionVector hi) {
  const WholePointsInside points{
      {s.block, s.ref[0], s.stride, s.cost_x, s.cost_y, g_dsp.sad_x3[PIXEL_8x8], g_dsp.sad_x4[PIXEL_8x8]}, lo, hi};
  return me_hexagon_walk(points, mv, start_cost, range).cost;
}

int32_t lowres_search_cross(const LowresSearch &s, const CrossSearch &c, MotionVector &mv, int32_t start_cost) {
  int32_t cost = start_cost;
  int32_t offset = 0;
  const int32_t cost_x = s.cost_x[4 * mv.x];
  const CrossLine column{std::max(-c.range, -(c.py + mv.y)), std::min(c.range, c.height - (c.py + mv.y)), c.step};
  const int32_t column_best = cross_line(
      s, column, c, [&](int32_t o) { return whole_at(s, MotionVector(mv.x, mv.y + o)); },
      [&](int32_t o) { return cost_x + s.cost_y[4 * (mv.y + o)]; }, offset);
  if (column_best < cost) {
    mv.y = static_cast<int16_t>(mv.y + offset);
    cost = column_best;
    if (c.skip && cost <= c.threshold) return cost;
  }
  const int32_t cost_y = s.cost_y[4 * mv.y];
  const CrossLine row{std::max(-c.range, -(c.px + mv.x)), std::min(c.range, c.width - (c.px + mv.x)), c.step};
  const int32_t row_best = cross_line(
      s, row, c, [&](int32_t o) { return whole_at(s, MotionVector(mv.x + o, mv.y)); },
      [&](int32_t o) { return s.cost_x[4 * (mv.x + o)] + cost_y; }, offset);
  if (row_best < cost) {
    mv.x = static_cast<int16_t>(mv.x + offset);
    cost = row_best;
  }
  return cost;
}

int32_t lowres_refine_subpel(const LowresSearch &s, MotionVector &mv, int32_t cost, MotionVector lo,
                             MotionVector hi) {
  // Half samples: up and down from one prediction one row taller, left and
  // right from one four columns wider.
  alignas(16) uint8_t tall_buffer[9 * 32], wide_buffer[8 * 32], copy[9 * 32];
  int32_t tall_stride, wide_stride;
  const uint8_t *tall = pred_extended(s, tall_buffer, MotionVector(mv.x, mv.y - 2), true, tall_stride);
  const uint8_t *wide = pred_extended(s, wide_buffer, MotionVector(mv.x - 2, mv.y), false, wide_stride);
  if (tall_stride != wide_stride) {
    if (tall_stride == 32)
      wide = restride(wide, wide_stride, copy, 8, 9);
    else
      tall = restride(tall, tall_stride, copy, 9, 8);
    tall_stride = wide_stride = 32;
  }
  alignas(16) int32_t scores[4];
  g_dsp.sad_x4[PIXEL_8x8](s.block, tall, tall + tall_stride, wide, wide + 1, tall_stride, scores);
  PackedMin best(cost, 0);  // code 0 stays, k + 1 moves by kHalfDiamond[k]
  for (int k = 0; k < 4; k++) best.offer(scores[k] + s.mv_cost(mv_add(mv, kHalfDiamond[k])), k + 1);
  if (best.code() != 0) mv = mv_add(mv, kHalfDiamond[best.code() - 1]);

  // Quarter samples by SATD: each neighbour of the starting vector replaces
  // the best so far only when strictly cheaper.
  alignas(16) uint8_t buffer[8 * 16];
  auto satd_cost = [&](MotionVector v) {
    int32_t stride;
    const uint8_t *pred = lowres_ref_pred(s, buffer, v, stride);
    return g_dsp.satd[PIXEL_8x8](s.block, 16, pred, stride) + s.mv_cost(v);
  };
  int32_t best_cost = satd_cost(mv);
  if (lo.x < mv.x && mv.x < hi.x && lo.y < mv.y && mv.y < hi.y) {
    const MotionVector start = mv;
    for (const MotionVector step : kDiamond) {
      const MotionVector v = mv_add(start, step);
      const int32_t c = satd_cost(v);
      if (c < best_cost) {
        best_cost = c;
        mv = v;
      }
    }
  }
  return best_cost;
}

}  // namespace oriel_ns
