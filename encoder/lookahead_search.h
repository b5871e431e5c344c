// Motion search of one 8x8 lowres block against a lowres reference: the
// quarter-sample reference access and the diamond, hexagon, cross and
// sub-sample searches of the lookahead's inter cost estimate.
#ifndef ORIEL_LOOKAHEAD_SEARCH_H
#define ORIEL_LOOKAHEAD_SEARCH_H

#include <cstdint>

#include "encoder/mb_context_types.h"

namespace oriel_ns {

// What every search of one block reads. Costs are block difference plus
// cost_x[v.x] + cost_y[v.y] at quarter-sample components; both pointers sit
// at the predictor's component of the motion-vector cost row.
struct LowresSearch {
  const uint8_t *block;   // the 8x8 source block at stride 16
  const uint8_t *ref[4];  // whole, horizontal, vertical and centre half-sample planes at the block
  int32_t stride;         // of the planes
  const uint16_t *cost_x, *cost_y;

  int32_t mv_cost(MotionVector quarter) const { return cost_x[quarter.x] + cost_y[quarter.y]; }
  // Block difference at a whole-sample vector, plus its cost.
  int32_t whole_cost(MotionVector whole) const;
};

// SAD of the block against the reference at a quarter-sample vector (no MV cost).
int32_t lowres_ref_cost(const LowresSearch &s, MotionVector mv);
// The prediction at a quarter-sample vector: a plane position, or the
// average of two planes written into buffer (stride 16).
const uint8_t *lowres_ref_pred(const LowresSearch &s, uint8_t *buffer, MotionVector mv, int32_t &stride);

// Whole-sample searches from start (cost start_cost) within [lo, hi]; each
// leaves the best vector in mv and returns its cost.
int32_t lowres_search_diamond(const LowresSearch &s, MotionVector &mv, int32_t start_cost, int32_t range,
                              MotionVector lo, MotionVector hi);
int32_t lowres_search_hex(const LowresSearch &s, MotionVector &mv, int32_t start_cost, int32_t range,
                          MotionVector lo, MotionVector hi);

struct CrossSearch {
  int32_t px, py;                 // block position in lowres samples
  int32_t width, height;          // of the lowres picture
  int32_t range, step;            // LHMvRange, LHMvStep
  bool simple_mv;                 // a group of four shares the cost of its third position
  bool skip;                      // CrossSkip: a good enough column ends the search
  int32_t threshold;
};
// A column through the vector, then a row through the column's best.
int32_t lowres_search_cross(const LowresSearch &s, const CrossSearch &c, MotionVector &mv, int32_t start_cost);

// Half-sample, then quarter-sample refinement of a quarter-sample vector;
// the returned cost is the SATD of the final prediction plus its MV cost.
int32_t lowres_refine_subpel(const LowresSearch &s, MotionVector &mv, int32_t cost, MotionVector lo,
                             MotionVector hi);

}  // namespace oriel_ns

#endif
