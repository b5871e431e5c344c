// Partition searches of a P macroblock: 16x16 over the allowed references
// (and the single-reference 16x16 of the fast 8x8 path), the four 8x8
// blocks, the sub-8x8 shapes of each block, and 16x8 and 8x16 seeded with
// the 8x8 results. The 16x16, 16x8 and 8x16 drivers code their winner and
// offer it to the macroblock's decision.
#ifndef ORIEL_INTER_SEARCH_H
#define ORIEL_INTER_SEARCH_H

#include "inter_context.h"

namespace oriel_ns {

// Fills a search record for the partition of size index k at luma offset
// (x, y) inside the macroblock on reference r.
void inter_me_block(EncInter *ctx, MeBlock *blk, int k, int x, int y, int r, MotionVector pred);
void inter_me_block_16x16(EncInter *ctx, MeBlock *blk, int r, MotionVector pred);

// Leaves best16x16 and the skip-8x8 and try-intra flags; may finish the
// macroblock as P skip (cache type 6) when the search lands on the skip
// vector with nothing worth coding. With rate-distortion decisions the
// candidate is coded and offered to the decision.
void inter_search_16x16(EncInter *ctx, MbDecision *decision);
// Reference 0 only, one diamond step from the start vector and a SAD
// refinement; the result stays in best16x16.
void inter_early_16x16(EncInter *ctx);

// best8x8 and p8x8_cost; the blocks' references and vectors go to the cache.
void inter_search_8x8(EncInter *ctx);
// 4x4, 8x4 and 4x8 of each 8x8 block within the vector budget.
void inter_search_sub8x8(EncInter *ctx);
void inter_search_4x4(EncInter *ctx, int block);
void inter_search_8x4(EncInter *ctx, int block);
void inter_search_4x8(EncInter *ctx, int block);
// Chroma SATD of a sub-shape's prediction (kSub4x4, kSub8x4, kSub4x8).
int inter_sub8x8_chroma_cost(EncInter *ctx, int block, int shape);

// The fast half searches give up (rej16x8, rej8x16) when the first half
// cannot beat 16x16; the choice codes the cheaper shape.
void inter_search_16x8_fast(EncInter *ctx);
void inter_search_8x16_fast(EncInter *ctx);
void inter_choose_16x8_8x16(EncInter *ctx, MbDecision *decision);
// The same shapes searched, coded and offered one at a time.
void inter_search_16x8(EncInter *ctx, MbDecision *decision);
void inter_search_8x16(EncInter *ctx, MbDecision *decision);

}  // namespace oriel_ns

#endif
