/*
 * Searches the 16x16 partition of a P macroblock and fills the search records every partition
 * search starts from. inter_search_16x16 searches each reference the mask allows and keeps the
 * cheapest result, with its reference cost, in best16x16. It can finish the macroblock early as P
 * skip. Otherwise it either only sets the skip8x8 and try_intra flags (simple_rdo), or codes the
 * winner and offers it to the decision. Each search writes its vector into ref_mv_field and
 * ref_mv_record for later searches.
 */
#include "inter_search.h"

#include <cstdlib>

#include "common/dsp.h"
#include "frame.h"
#include "inter_encode.h"
#include "inter_rd.h"
#include "inter_ref_mask.h"
#include "inter_skip.h"
#include "me_search.h"
#include "me_subpel.h"
#include "tool_config.h"

namespace oriel_ns {
namespace {

// Half-pel refinement deferred by the search: with NoFme above 1 only for
// a cost above half the QP's lambda.
bool deferred_refine_wanted(const EncInter *ctx, int cost) {
  // Example: with NoFme 2 and a lambda of 40, refinement runs only when the cost is above 20.
  return ctx->cfg->NoFme <= 1 || cost > static_cast<int>(ctx->cfg->LambdaTable[ctx->qp] * 0.5);
}

// The search landed close to the skip vector: confirm P skip at once.
bool early_skip(EncInter *ctx, MbDecision *decision, const MeBlock &blk) {
  const EncToolConfig *cfg = ctx->cfg;
  // Applies only to reference 0, category-0 macroblocks, and while no fast P skip check has run
  // yet.
  if (!cfg->Me16x16Shortcut || ctx->mb_category != 0 || !cfg->FastPskip || ctx->fast_pskip_done || blk.ref != 0)
    return false;
  const MbCache *c = ctx->cache;
  // The cost without its vector rate must be under skip_base times lambda, and the vector must be
  // within MvDiffThresh of the skip vector in L1 distance. Example: (5,3) against (4,1) gives 1+2
  // = 3.
  const bool close = blk.cost - blk.mv_cost < ctx->input_frame->skip_base * ctx->lambda &&
                     std::abs(blk.mv.x - ctx->pskip_mv.x) + std::abs(blk.mv.y - ctx->pskip_mv.y) <= cfg->MvDiffThresh;
  bool skipped_nb = c->class_left == kMbPSkip && c->class_top == kMbPSkip;
  if (cfg->SkipShift) skipped_nb = skipped_nb && c->class_topleft == kMbPSkip && c->class_topright == kMbPSkip;
  // Blocks the shortcut at QP above 30 when the co-located macroblock of reference 0 has a type
  // below kMbIPcm, or nb_stats[0] exceeds 3.
  const bool blocked = cfg->Skip16x16ByLH && ctx->qp > 30 &&
                       (inter_ref(ctx, 0)->mb_type[ctx->mb_index] < kMbIPcm || ctx->nb_stats[0] > 3);
  // inter_pskip_probe runs only after every cheaper condition has passed.
  if (!(close || skipped_nb) || blocked || !inter_pskip_usable(ctx) || !inter_pskip_probe(ctx)) return false;
  inter_pskip_commit(ctx, decision);
  return true;
}

}  // namespace

void inter_me_block(EncInter *ctx, MeBlock *blk, int k, int x, int y, int r, MotionVector pred) {
  const EncInter::RefPlanes &planes = ctx->ref_planes[r];
  // Chroma is addressed at half resolution: (x, y) = (8, 8) lands on chroma row 4, column 4.
  const ptrdiff_t luma = ctx->luma_offset + ptrdiff_t(y) * ctx->luma_stride + x;
  const ptrdiff_t chroma = ctx->chroma_offset + ptrdiff_t(y / 2) * ctx->chroma_stride + x / 2;
  blk->k = k;
  inter_ref_luma_planes(ctx, r, luma, blk->ref_planes);
  for (int c = 0; c < 2; c++) blk->ref_chroma[c] = planes.chroma[c] + chroma;
  blk->hpel = inter_ref(ctx, r)->hpel_valid != 0;
  // Source planes use fixed strides: 16 for luma, 8 for chroma.
  blk->fenc = ctx->src[0] + 16 * y + x;
  blk->x4 = static_cast<uint8_t>(x / 4);
  blk->y4 = static_cast<uint8_t>(y / 4);
  blk->fenc_cb = ctx->src[1] + 8 * (y / 2) + x / 2;
  blk->fenc_cr = ctx->src[2] + 8 * (y / 2) + x / 2;
  blk->ref = static_cast<int8_t>(r);
  blk->pred = pred;
  blk->cost_x = ctx->mv_cost_row - pred.x;
  blk->cost_y = ctx->mv_cost_row - pred.y;
  // The search fills in the vector and both costs; they start at zero.
  blk->mv = MotionVector(0, 0);
  blk->cost = blk->mv_cost = 0;
}

void inter_me_block_16x16(EncInter *ctx, MeBlock *blk, int r, MotionVector pred) {
  inter_me_block(ctx, blk, PIXEL_16x16, 0, 0, r, pred);
}

void inter_search_16x16(EncInter *ctx, MbDecision *decision) {
  const EncToolConfig *cfg = ctx->cfg;
  // While reference r is searched, this field is lowered by ref_cost_l0[r]; it is restored after
  // the search.
  ctx->ref_search_min = kCostMax;
  ctx->multi_ref_check = cfg->EarlyTerminate && ctx->ref_count > 1;
  ctx->ref_mask = cfg->RefMaskP16x16 && ctx->ref_count > 1 ? ref_mask_16x16(ctx, grid8(1, 1)) : 0xffff;
  // Removes references 1 and 2 from the mask.
  if (cfg->RcStartupBoost) ctx->ref_mask &= ~0x6;
  // Some reference is always searched.
  if (!(ctx->ref_mask & ((1u << ctx->ref_count) - 1))) ctx->ref_mask = 1;
  ctx->cross_thresh16 = kCostMax;
  ctx->cache->partition = kPart16x16;

  for (int r = 0; r < ctx->ref_count; r++) {
    if (!((ctx->ref_mask >> r) & 1)) continue;
    ctx->ref_search_min -= ctx->ref_cost_l0[r];
    MeBlock blk;
    inter_me_block_16x16(ctx, &blk, r, predict_mv_16x16(ctx, r));
    MotionVector cands[8];
    int count = 0;
    inter_candidates(ctx, r, cands, &count);
    // The reference grid is filled before the search so that the cache holds this reference while
    // it runs.
    inter_fill_refs(ctx->cache, 0, 0, 4, 4, r);
    me_search(ctx, &blk, cands, count, true);
    ctx->ref_mv_field[r][ctx->mb_index] = blk.mv;
    ctx->ref_mv_record[r][0] = blk.mv;
    // A P skip commits the decision and returns before best16x16 or ref_search_min are updated.
    if (early_skip(ctx, decision, blk)) return;
    // Adding the reference cost makes costs comparable across references; on a tie the earlier
    // reference is kept.
    blk.cost += ctx->ref_cost_l0[r];
    ctx->ref_search_min += ctx->ref_cost_l0[r];
    if (blk.cost < ctx->best16x16.cost) ctx->best16x16 = blk;
  }
  if (ctx->defer_subpel && deferred_refine_wanted(ctx, ctx->best16x16.cost))
    subpel_refine_fast(ctx, &ctx->best16x16);
  ctx->best_cost = ctx->best16x16.cost;

  if (ctx->simple_rdo) {
    ctx->skip8x8 = inter_skip8x8_decide(ctx);
    ctx->try_intra = inter_try_intra_decide(ctx);
    return;
  }
  // The candidate coded and priced.
  MbCache *c = ctx->cache;
  const MeBlock &best = ctx->best16x16;
  inter_fill_refs(c, 0, 0, 4, 4, best.ref);
  // Writes the packed vector into all sixteen 4x4 entries of the vector grid.
  g_dsp.cache_fill_4x4(reinterpret_cast<int32_t *>(&c->mv_cache[0][grid8(1, 1)]), int32_t(best.mv.word()));
  c->mb_type = kMbP16x16;
  c->partition = kPart16x16;
  uint8_t *recon[3];
  int16_t *levels[3];
  inter_candidate_areas(ctx, recon, levels);
  inter_encode(ctx, decision, recon, levels);
  ctx->skip8x8 = inter_skip8x8_decide(ctx);
  ctx->try_intra = inter_try_intra_decide(ctx);

  const bool no_luma = c->cbp_luma == 0, no_chroma = c->cbp_chroma == 0;
  // A candidate this configuration treats as free of bits is taken at cost 0 without pricing.
  const bool free_of_bits = ctx->skip8x8 && !ctx->try_intra &&
                            ((cfg->SkipTrans8x8 == 2 && cfg->Trellis == 0) ||
                             (cfg->SkipTrans8x8 == 1 && no_luma &&
                              (cfg->Trellis == 0 || (cfg->TrellisSkipZeroBlock && no_chroma))));
  int32_t cost;
  // Promotion to P skip costs 0 and clears the vectors recorded for the other references.
  if (ctx->mb_category == 0 && inter_is_skip(ctx) && !cfg->NoSkipPromotion) {
    c->mb_type = kMbPSkip;
    cost = 0;
    for (int r = 1; r < ctx->ref_count; r++) ctx->ref_mv_field[r][ctx->mb_index] = MotionVector(0, 0);
  } else if (free_of_bits) {
    cost = 0;
  } else {
    cost = inter_rd_cost(ctx, recon, inter_counts_bits(ctx) ? inter_mb_bits(ctx) : 0);
  }
  // The candidate replaces the decision, and becomes the best inter candidate, only when strictly
  // cheaper.
  if (cost < decision->cost) {
    inter_take_decision(ctx, decision, cost);
    inter_take_best_inter(ctx, cost);
  }
}

// Overwrites best16x16 unconditionally with the reference-0 quick result.
void inter_early_16x16(EncInter *ctx) {
  MeBlock blk;
  inter_me_block_16x16(ctx, &blk, 0, predict_mv_16x16(ctx, 0));
  MotionVector cands[8];
  int count = 0;
  inter_candidates(ctx, 0, cands, &count);
  inter_fill_refs(ctx->cache, 0, 0, 4, 4, 0);
  me_search_quick(ctx, &blk, cands, count);
  ctx->ref_mv_field[0][ctx->mb_index] = blk.mv;
  ctx->ref_mv_record[0][0] = blk.mv;
  if (deferred_refine_wanted(ctx, blk.cost)) subpel_refine_sad(ctx, &blk);
  ctx->best16x16 = blk;
}

}  // namespace oriel_ns
