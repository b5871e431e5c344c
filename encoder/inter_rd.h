// Rate-distortion evaluation of inter candidates: the CABAC bits of a coded
// candidate, its cost against the macroblock's decision, the 16x16
// candidate with its promotion to P skip, the per-block choice of the
// sub-8x8 shapes of a P8x8 candidate, the choice of the 8x8 transform for
// the best inter candidate and the final trellis pass over the decision.
#ifndef ORIEL_INTER_RD_H
#define ORIEL_INTER_RD_H

#include <cstdint>

#include "inter_context.h"

namespace oriel_ns {

// The CABAC bits of the cached candidate in 1/256 bit, on a fresh copy of
// the writer's states; sets resid_bits (the chroma residual's share).
int inter_mb_bits(EncInter *ctx);
// Whether candidates are priced by their bits (rather than by distortion).
bool inter_counts_bits(const EncInter *ctx);
// J of the cached candidate coded into recon (luma stride 16, chroma 8):
// squared error, the chroma weighted, plus the rate of `bits`.
int32_t inter_rd_cost(const EncInter *ctx, const uint8_t *const recon[3], int bits);

// The cached candidate becomes the decision at `cost` (its luma in the
// candidate half, its chroma in the best pair change sides), and the best
// inter candidate (its prediction changes sides).
void inter_take_decision(EncInter *ctx, MbDecision *decision, int32_t cost);
void inter_take_best_inter(EncInter *ctx, int32_t cost);

// A reference or a vector into the w4 x h4 4x4 blocks at (x4, y4) of the
// cache's grids.
void inter_fill_refs(MbCache *c, int x4, int y4, int w4, int h4, int ref);
void inter_fill_mvs(MbCache *c, int x4, int y4, int w4, int h4, MotionVector mv);
// The vectors of 8x8 block b's sub-shape into the cache's vector grid.
void inter_sub8x8_set_mvs(EncInter *ctx, int block, int sub_type);
// The references and vectors of the best search results of the cached type,
// partition and sub-types back into the cache's grids.
void inter_restore_best(EncInter *ctx);

// The 8x8-transform version of the best inter candidate against the decision.
void inter_rd_decide(EncInter *ctx, MbDecision *decision);
// P8x8 with the sub-shape of each block chosen by rate-distortion, or with
// four 8x8 blocks. Both need the 8x8 search of the macroblock.
void inter_rd_p8x8(EncInter *ctx, MbDecision *decision);
void inter_rd_p8x8_direct(EncInter *ctx, MbDecision *decision);
// which 0: codes the best 16x16 search result (P skip when it codes
// nothing on the skip vector) and takes it when cheaper than the decision;
// otherwise the P8x8 candidate.
void inter_pskip_rd(EncInter *ctx, MbDecision *decision, int which);
// The decided inter candidate coded once more with trellis quantisation
// (Trellis 1).
void inter_final_decide(EncInter *ctx, MbDecision *decision);

// The decision's references and vectors into the cache's grids (its type,
// partition and sub-types already there), for the writers and the store.
void inter_restore_decision(EncInter *ctx, const MbDecision &decision);

// Vectors a decided macroblock carries.
int inter_mv_count(const MbDecision &decision);

}  // namespace oriel_ns

#endif
