// Partition searches of a P macroblock: the 16x16 search over the allowed
// references, and the single-reference 16x16 search of the fast 8x8 path.
#ifndef ORIEL_INTER_SEARCH_H
#define ORIEL_INTER_SEARCH_H

#include "inter_context.h"

namespace oriel_ns {

// Fills a search record for the 16x16 partition on reference r.
void inter_me_block_16x16(EncInter *ctx, MeBlock *blk, int r, MotionVector pred);

// Leaves best16x16 and the skip-8x8 and try-intra flags; may finish the
// macroblock as P skip (cache type 6) when the search lands on the skip
// vector with nothing worth coding.
void inter_search_16x16(EncInter *ctx, MbDecision *decision);
// Reference 0 only, one diamond step from the start vector and a SAD
// refinement; the result stays in best16x16.
void inter_early_16x16(EncInter *ctx);

}  // namespace oriel_ns

#endif
