// Sub-pel refinement of a full-pel search result on the reference's luma
// planes: a half-pel step, then quarter-pel steps or the quadrant test.
#ifndef ORIEL_ME_SUBPEL_H
#define ORIEL_ME_SUBPEL_H

#include "inter_context.h"

namespace oriel_ns {

// Up to two half-pel steps, then up to two quarter-pel steps by SATD, with
// chroma for partitions of 8x8 and up.
void subpel_refine_full(EncInter *ctx, MeBlock *blk);
// One half-pel step, then up to QpelRound quarter-pel steps when it moved,
// else the quadrant test; by SAD with SADQpel, else by SATD (with chroma
// when ChromaMe is 0).
void subpel_refine_fast(EncInter *ctx, MeBlock *blk);
// One half-pel step, then up to two quarter-pel steps or the quadrant test,
// all by SAD; blk.cost stays a SAD cost and mv_cost is not written.
void subpel_refine_sad(EncInter *ctx, MeBlock *blk);

}  // namespace oriel_ns

#endif
