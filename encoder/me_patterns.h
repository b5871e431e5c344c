// The point patterns of the motion searches, shared by the macroblock
// layer's search and the lookahead's lowres search: offsets from the
// current vector, in the order their points are scored.
#ifndef ORIEL_ME_PATTERNS_H
#define ORIEL_ME_PATTERNS_H

#include "mb_context_types.h"

namespace oriel_ns {

// The small diamond: up, down, left, right.
inline constexpr MotionVector kDiamond[4] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
// The same two quarter samples apart: the half-sample neighbours.
inline constexpr MotionVector kHalfDiamond[4] = {{0, -2}, {0, 2}, {-2, 0}, {2, 0}};

// The hexagon's six points around the centre, the first two repeated at the
// end so that the three points around any direction lie side by side: after
// a move to point d + 1, points d, d + 1 and d + 2 are scored next.
inline constexpr MotionVector kHexagon[8] = {{-1, -2}, {-2, 0}, {-1, 2}, {1, 2}, {2, 0}, {1, -2}, {-1, -2}, {-2, 0}};
// After point j of a step wins, the next step's d, chosen so that point
// d + 1 (within 1..6) is j's point again.
inline constexpr int kHexagonNext[8] = {5, 0, 1, 2, 3, 4, 5, 0};

constexpr bool hexagon_next_returns_to_the_winner() {
  for (int j = 0; j < 8; j++) {
    const int d = kHexagonNext[j];
    if (d < 0 || d > 5 || kHexagon[d + 1].x != kHexagon[j].x || kHexagon[d + 1].y != kHexagon[j].y) return false;
  }
  return true;
}
static_assert(hexagon_next_returns_to_the_winner(), "the next step must move to the point that won");

// The square refinement: code 0 stays, codes 1..8 the eight neighbours.
inline constexpr MotionVector kSquare[9] = {{0, 0},   {0, -1}, {0, 1},  {-1, 0}, {1, 0},
                                            {-1, -1}, {-1, 1}, {1, -1}, {1, 1}};

}  // namespace oriel_ns

#endif
