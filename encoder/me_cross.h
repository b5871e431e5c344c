// Cross search: after the integer pattern, every full sample of a column
// and of a row through the pattern's result, to catch large motions that
// the small patterns cannot reach; with the tests that skip or shorten it
// from the statistics of the macroblock's earlier searches.
#ifndef ORIEL_ME_CROSS_H
#define ORIEL_ME_CROSS_H

#include "inter_context.h"

namespace oriel_ns {

// The statistics are kept for references 0..2; the others never moved.
constexpr int kCrossStatRefs = 3;
MotionVector cross_stat(const MotionVector stats[kCrossStatRefs], int ref);

// True when the cross search must not run; may set skip_subpel, and keeps
// the highest 8x8 cost of the macroblock in max_cost8x8.
bool me_cross_stop_test(EncInter *ctx, const MeBlock *blk);
// Sets cross_range_x and cross_range_y; true when the scan is cancelled.
// start and start_cost: the full-pel start of the search before its pattern.
bool me_cross_setup(EncInter *ctx, const MeBlock *blk, int start_cost, MotionVector start, int t2);
// Scans the column, then the row through blk.mv (full-pel); t2 (0: none)
// ends the scan once a cost reaches it.
void me_cross(EncInter *ctx, MeBlock *blk, MotionVector start, int start_cost, int t2);

}  // namespace oriel_ns

#endif
