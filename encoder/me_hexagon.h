// The hexagon walk with its square refinement, shared by the macroblock
// layer's motion search and the lookahead's lowres search, and the scoring
// of whole-sample points that both do alike.
#ifndef ORIEL_ME_HEXAGON_H
#define ORIEL_ME_HEXAGON_H

#include <cstdint>

#include "common/dsp.h"
#include "me_packed_min.h"
#include "me_patterns.h"

namespace oriel_ns {

// Whole-sample points around a centre vector: the SAD of the block (at
// stride 16) against the reference there plus the vector's cost. The pixel
// pointer and the cost rows are taken at the centre once.
struct WholePelPoints {
  const uint8_t *fenc;
  const uint8_t *ref;  // at vector 0
  int stride;
  const uint16_t *cost_x, *cost_y;  // quarter-sample cost rows at the predictor
  SadX3Fn sad_x3;
  SadX4Fn sad_x4;

  const uint8_t *at(MotionVector fpel) const { return ref + fpel.y * stride + fpel.x; }
  void x4(MotionVector c, const MotionVector d[4], int32_t out[4]) const {
    const uint8_t *p = at(c);
    const uint16_t *cx = cost_x + 4 * c.x, *cy = cost_y + 4 * c.y;
    sad_x4(fenc, p + d[0].y * stride + d[0].x, p + d[1].y * stride + d[1].x, p + d[2].y * stride + d[2].x,
           p + d[3].y * stride + d[3].x, stride, out);
    for (int i = 0; i < 4; i++) out[i] += cx[4 * d[i].x] + cy[4 * d[i].y];
  }
  void x3(MotionVector c, const MotionVector d[3], int32_t out[3]) const {
    const uint8_t *p = at(c);
    const uint16_t *cx = cost_x + 4 * c.x, *cy = cost_y + 4 * c.y;
    sad_x3(fenc, p + d[0].y * stride + d[0].x, p + d[1].y * stride + d[1].x, p + d[2].y * stride + d[2].x, stride,
           out);
    for (int i = 0; i < 3; i++) out[i] += cx[4 * d[i].x] + cy[4 * d[i].y];
  }
};

// The cost where the walk ended; for the sub-pel skip test, the costs of
// the last four square points scored and whether the square step moved.
struct HexagonEnd {
  int32_t cost;
  bool square_moved;
  alignas(16) int32_t last_costs[4];
};

// From mv (cost `cost`) in whole samples, where it leaves the best point:
// the hexagon moves while a point is cheaper, at most range / 2 - 1 times
// after the first and only from inside the window; then one square step.
// Points is a WholePelPoints with inside(v), whether the walk may go on
// from v.
template <typename Points>
HexagonEnd me_hexagon_walk(const Points &points, MotionVector &best_mv, int32_t cost, int32_t range) {
  HexagonEnd end;
  MotionVector mv = best_mv;
  int32_t *costs = end.last_costs;
  PackedMin best(cost, 0);  // code 0 stays, c moves by kHexagon[c - 1]
  points.x3(mv, kHexagon + 1, costs);
  for (int i = 0; i < 3; i++) best.offer(costs[i], 2 + i);
  points.x3(mv, kHexagon + 4, costs);
  for (int i = 0; i < 3; i++) best.offer(costs[i], 5 + i);
  if (best.code() != 0) {
    int dir = best.code() - 2;
    mv = mv_add(mv, kHexagon[dir + 1]);
    for (int left = (range >> 1) - 1; left > 0 && points.inside(mv); left--) {
      best = PackedMin(best.cost(), 0);
      points.x3(mv, kHexagon + dir, costs);
      for (int i = 0; i < 3; i++) best.offer(costs[i], 1 + i);
      if (best.code() == 0) break;
      dir = kHexagonNext[dir + best.code() - 1];
      mv = mv_add(mv, kHexagon[dir + 1]);
    }
  }
  best = PackedMin(best.cost(), 0);  // code n moves by kSquare[n]
  points.x4(mv, kSquare + 1, costs);
  for (int i = 0; i < 4; i++) best.offer(costs[i], 1 + i);
  points.x4(mv, kSquare + 5, costs);
  for (int i = 0; i < 4; i++) best.offer(costs[i], 5 + i);
  best_mv = mv_add(mv, kSquare[best.code()]);
  end.cost = best.cost();
  end.square_moved = best.code() != 0;
  return end;
}

}  // namespace oriel_ns

#endif
