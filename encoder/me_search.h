// Motion search of one partition against one reference: the start vector
// from the predictor and the candidates, the integer patterns (small
// diamond, hexagon, uneven-cross multi-hexagon), the cross search and the
// refinement of the result to half and quarter samples.
#ifndef ORIEL_ME_SEARCH_H
#define ORIEL_ME_SEARCH_H

#include <cstdint>

#include "inter_context.h"

namespace oriel_ns {

// Leaves the best quarter-pel vector, its cost and its vector cost in blk.
// cands are quarter-pel; allow_cross lets the cross search run.
void me_search(EncInter *ctx, MeBlock *blk, const MotionVector *cands, int count, bool allow_cross);
// The start selection and one diamond step; blk.mv_cost is not written.
void me_search_quick(EncInter *ctx, MeBlock *blk, const MotionVector *cands, int count);

}  // namespace oriel_ns

#endif
