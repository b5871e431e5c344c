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
// J of a P skip whose prediction left these squared errors: one bit, the
// skip run's share, as its rate.
int32_t inter_pskip_rd_cost(const EncInter *ctx, int64_t ssd_luma, int64_t ssd_chroma);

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
// The P8x8 candidate, which needs the 8x8 search of the macroblock: with
// Direct8x8RDO as four 8x8 blocks, else with the sub-shape of each block
// chosen by rate-distortion.
void inter_rd_p8x8(EncInter *ctx, MbDecision *decision);
// The same, dropping first the best inter candidate that earlier candidates
// left, so that P8x8 takes its place.
void inter_rd_p8x8_as_best_inter(EncInter *ctx, MbDecision *decision);
// The best 16x16 search result coded (P skip when it codes nothing on the
// skip vector) and taken when cheaper than the decision; with PskipRdCheck
// taken without comparing costs.
void inter_rd_16x16(EncInter *ctx, MbDecision *decision);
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
