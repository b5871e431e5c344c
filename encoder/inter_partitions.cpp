// The searches below 16x16: the four 8x8 blocks over the references their
// neighbours suggest, the sub-8x8 shapes of each block seeded with its 8x8
// vector, and 16x8 and 8x16 seeded with the 16x16 and 8x8 vectors of the
// references their blocks chose. The cache's grids take each result at once
// so that later partitions predict from it.
#include <algorithm>

#include "common/dsp.h"
#include "frame.h"
#include "inter_encode.h"
#include "inter_rd.h"
#include "inter_ref_mask.h"
#include "inter_search.h"
#include "mb_syntax_common.h"
#include "me_search.h"
#include "tool_config.h"

namespace oriel_ns {
namespace {

// Searches one partition of size k at (x, y) on reference r; the result
// (without the reference cost) is in blk.
void search_partition(EncInter *ctx, MeBlock *blk, int k, int x, int y, int r, int width4, bool no_top_right,
                      const MotionVector *cands, int count, bool cross) {
  // Searches one partition on reference r. The 8x8 blocks, the sub-8x8 shapes and the 16x8 and
  // 8x16 halves all go through here.
  MbCache *c = ctx->cache;
  // The grid entry of the partition's top-left 4x4 cell. It is shifted by one row and one column,
  // the same way inter_fill_refs places its cells.
  const int entry = grid8(1 + y / 4, 1 + x / 4);
  // The partition's cells take reference r before the vector predictor is formed from the cache at
  // this entry.
  inter_fill_refs(c, x / 4, y / 4, kBlockWidth[k] / 4, kBlockHeight[k] / 4, r);
  // The median predictor is the search's starting point. The seed vectors in cands (count of them)
  // and the cross flag go to me_search.
  inter_me_block(ctx, blk, k, x, y, r, predict_mv_median(c, entry, width4, no_top_right));
  me_search(ctx, blk, cands, count, cross);
}

// The highest reference the 8x8 blocks search.
int last_8x8_ref(const EncInter *ctx) {
  // With RefMask and rate control other than constant QP, the search stops at the 16x16 winner's
  // reference. For example, with four references and best16x16.ref 1, the blocks search references
  // 0 and 1 instead of 0 to 3.
  const bool constant_qp = ctx->param->rc_method == ORIEL_RC_CQP;
  return ctx->cfg->RefMask && !constant_qp ? ctx->best16x16.ref : ctx->ref_count - 1;
}

uint16_t block_ref_mask(EncInter *ctx, int entry) {
  // The neighbour-based mask is used only when RefMask is set and there is more than one
  // reference. Otherwise 0xffff allows every reference.
  return ctx->cfg->RefMask && ctx->ref_count > 1 ? ref_mask_8x8(ctx, entry) : 0xffff;
}

// Block b on the references first .. last that mask allows, seeded with
// the 16x16 vector and those of the blocks before it.
void search_block(EncInter *ctx, int b, int first, int last, uint16_t mask, bool cross) {
  const int x = 8 * (b & 1), y = 8 * (b >> 1);
  MeBlock &best = ctx->best8x8[b];
  best.cost = kCostMax;
  ctx->ref_search_min = kCostMax;
  // A mask of references beyond the range would leave the block unsearched.
  const uint16_t range = uint16_t(((2u << last) - 1) & ~((1u << first) - 1));
  if (!(mask & range)) mask = 0xffff;
  for (int r = first; r <= last; r++) {
    if (!((mask >> r) & 1)) {
      // With frame threads, a skipped reference's record slot is reset to (0, 0). Later blocks and
      // halves then read that instead of an earlier macroblock's vector.
      if (ctx->param->frame_threads > 1) ctx->ref_mv_record[r][b + 1] = MotionVector(0, 0);
      continue;
    }
    MeBlock blk;
    // Slot 0 of the record holds the field vector and slots 1 to b hold the earlier blocks'
    // vectors, so b + 1 seeds are offered. For example, block 2 is seeded with the field vector
    // and blocks 0 and 1.
    search_partition(ctx, &blk, PIXEL_8x8, x, y, r, 2, false, ctx->ref_mv_record[r], b + 1, cross);
    ctx->ref_mv_record[r][b + 1] = blk.mv;
    // The record keeps the vector, and the reference cost is added only for the comparison. On a
    // tie the lower reference is kept, because the test is strict.
    blk.cost += ctx->ref_cost_l0[r];
    if (blk.cost < best.cost) best = blk;
  }
}

// The block's result into the caches and the P8x8 total.
void finish_block(EncInter *ctx, int b) {
  MeBlock &best = ctx->best8x8[b];
  inter_fill_refs(ctx->cache, 2 * (b & 1), 2 * (b >> 1), 2, 2, best.ref);
  inter_fill_mvs(ctx->cache, 2 * (b & 1), 2 * (b >> 1), 2, 2, best.mv);
  // Each block carries one lambda on top of its search and reference cost before it enters the
  // P8x8 total.
  best.cost += ctx->lambda;
  ctx->p8x8_cost += best.cost;
}

// Sub-partitions of one shape of block b.
struct SubShape {
  int k, count, width4, height4;
  int overhead;        // lambdas of the shape's header
  // The shape's per-block results, one MeBlock per sub-partition.
  MeBlock *records;
  // The slot of the shape's total for this block, read later by the rate-distortion choice.
  int32_t *total;
};
SubShape sub_shape(EncInter *ctx, int block, int shape) {
  switch (shape) {
    case kSub4x4:
      // Four parts of one cell each with five lambdas of header; 8x4 and 4x8 have two parts and
      // three lambdas.
      return {PIXEL_4x4, 4, 1, 1, 5, ctx->sub4x4[block], &ctx->cost4x4[block]};
    case kSub8x4:
      return {PIXEL_8x4, 2, 2, 1, 3, ctx->sub8x4[block], &ctx->cost8x4[block]};
    default:
      return {PIXEL_4x8, 2, 1, 2, 3, ctx->sub4x8[block], &ctx->cost4x8[block]};
  }
}

void search_sub_shape(EncInter *ctx, int block, int shape) {
  const SubShape s = sub_shape(ctx, block, shape);
  const MeBlock &parent = ctx->best8x8[block];
  const int bx = 8 * (block & 1), by = 8 * (block >> 1);
  MbCache *c = ctx->cache;
  int total = 0;
  for (int j = 0; j < s.count; j++) {
    const SubPartition &sp = kSubPartitions[shape][j];
    // dx packs the cell: its low three bits are the column in 4-sample units and the rest is the
    // row. Example: dx 9 gives x = bx + 4 and y = by + 4.
    const int x = bx + 4 * (sp.dx & 7), y = by + 4 * (sp.dx >> 3);
    MeBlock &blk = s.records[j];
    // Every sub-partition searches on the parent's reference. The parent's vector seeds only the
    // first one, and the block's texture flag is the cross flag.
    search_partition(ctx, &blk, s.k, x, y, parent.ref, s.width4, sp.no_top_right, &parent.mv, j == 0 ? 1 : 0,
                     ctx->block_textured[block]);
    // The vector enters the grid at once, so the next sub-partition's predictor reads it.
    inter_fill_mvs(c, x / 4, y / 4, s.width4, s.height4, blk.mv);
    total += blk.cost;
  }
  total += s.overhead * ctx->lambda + ctx->ref_cost_l0[parent.ref];
  // Without EarlyTerminate, the shape's chroma SATD is added as well.
  if (!ctx->cfg->EarlyTerminate) total += inter_sub8x8_chroma_cost(ctx, block, shape);
  *s.total = total;
}

// Half h of 16x8 (vertical false) or 8x16: its 8x8 blocks.
struct Half {
  int first, second;  // 8x8 blocks
  int x, y, width4, height4;
};
Half half_of(bool vertical, int h) {
  // A vertical half h covers blocks h and h + 2 at x = 8h and is 2 cells wide and 4 tall. For
  // example, h = 1 covers blocks 1 and 3 at x 8. A horizontal half covers blocks 2h and 2h + 1 at
  // y = 8h.
  return vertical ? Half{h, h + 2, 8 * h, 0, 2, 4} : Half{2 * h, 2 * h + 1, 0, 8 * h, 4, 2};
}

// Both halves of a shape; false when the first half cannot beat 16x16.
bool search_halves(EncInter *ctx, bool vertical) {
  MbCache *c = ctx->cache;
  const int k = vertical ? PIXEL_8x16 : PIXEL_16x8;
  MeBlock *best = vertical ? ctx->best8x16 : ctx->best16x8;
  c->partition = vertical ? kPart8x16 : kPart16x8;
  for (int h = 0; h < 2; h++) {
    ctx->cur_block8x8 = h;
    const Half half = half_of(vertical, h);
    const int a = ctx->best8x8[half.first].ref, b = ctx->best8x8[half.second].ref;
    // The references its two 8x8 blocks chose are searched in ascending order, and only once when
    // both blocks chose the same one.
    const int refs[2] = {std::min(a, b), std::max(a, b)};
    best[h].cost = kCostMax;
    for (int i = 0; i < (a == b ? 1 : 2); i++) {
      const int r = refs[i];
      const MotionVector *record = ctx->ref_mv_record[r];
      // The seeds are the field vector and the vectors the half's two blocks recorded on r.
      const MotionVector cands[3] = {record[0], record[half.first + 1], record[half.second + 1]};
      MeBlock blk;
      search_partition(ctx, &blk, k, half.x, half.y, r, half.width4, false, cands, 3, true);
      blk.cost += ctx->ref_cost_l0[r];
      if (blk.cost < best[h].cost) best[h] = blk;
    }
    if (h == 0 && ctx->cfg->EarlyTerminate) {
      const Half other = half_of(vertical, 1);
      // The first half plus the other half's two 8x8 costs is compared against 16x16. If it is
      // higher, the shape is abandoned before the second half is searched.
      if (best[0].cost + ctx->best8x8[other.first].cost + ctx->best8x8[other.second].cost > ctx->best16x16.cost)
        return false;
    }
    // The first half's result is written into the grids before the second half, so the second
    // half's predictor sees it.
    inter_fill_refs(c, half.x / 4, half.y / 4, half.width4, half.height4, best[h].ref);
    inter_fill_mvs(c, half.x / 4, half.y / 4, half.width4, half.height4, best[h].mv);
  }
  return true;
}

// Codes the cached 16x8 or 8x16 candidate and offers it.
void offer_halves(EncInter *ctx, MbDecision *decision, bool vertical) {
  MbCache *c = ctx->cache;
  // Both 16x8 and 8x16 are coded as kMbP16x16, and the partition tells them apart.
  c->mb_type = kMbP16x16;
  c->partition = vertical ? kPart8x16 : kPart16x8;
  // The grids are refilled from best16x8 or best8x16 before the candidate is predicted and coded.
  inter_restore_best(ctx);
  uint8_t *recon[3];
  int16_t *levels[3];
  inter_candidate_areas(ctx, recon, levels);
  inter_encode(ctx, decision, recon, levels);
  const int32_t cost = inter_rd_cost(ctx, recon, inter_counts_bits(ctx) ? inter_mb_bits(ctx) : 0);
  // On equal costs the decision stays. The candidate becomes the best inter only together with the
  // decision.
  if (cost < decision->cost) {
    inter_take_decision(ctx, decision, cost);
    inter_take_best_inter(ctx, cost);
  }
}

int32_t halves_total(const MeBlock best[2], bool rejected) {
  // A rejected shape costs kCostMax, so the other shape wins the comparison in
  // inter_choose_16x8_8x16.
  return rejected ? kCostMax : best[0].cost + best[1].cost;
}

}  // namespace

void inter_search_8x8(EncInter *ctx) {
  const EncToolConfig *cfg = ctx->cfg;
  MbCache *c = ctx->cache;
  ctx->p8x8_cost = 0;
  // The running best starts from the 16x16 cost.
  ctx->best_cost = ctx->best16x16.cost;
  ctx->multi_ref_check = cfg->HalfpelThreshScreen && ctx->ref_count > 1;
  std::fill(ctx->block_textured, ctx->block_textured + 4, false);
  c->partition = kPart8x8;
  // During the 8x8 search every block is a plain 8x8 sub-type.
  std::fill(c->sub_type, c->sub_type + 4, uint8_t{kSub8x8});
  const int last = last_8x8_ref(ctx);
  // Slot 0 of each searched reference's record takes this macroblock's vector from that
  // reference's field.
  for (int r = 0; r <= last; r++) ctx->ref_mv_record[r][0] = ctx->ref_mv_field[r][ctx->mb_index];

  // With SingleP8x8Ref and a macroblock MAD of at most 30, block 0's search picks the reference
  // for all four blocks. Mode 2 fixes it to the 16x16 reference.
  if (cfg->SingleP8x8Ref && inter_mb_mad(ctx) <= 30) {
    // Block 0 picks the reference of all four.
    ctx->cur_block8x8 = 0;
    ctx->max_cost8x8 = kCostMax;
    if (cfg->SingleP8x8Ref == 2)
      search_block(ctx, 0, ctx->best16x16.ref, ctx->best16x16.ref, 0xffff, true);
    else
      search_block(ctx, 0, 0, last, block_ref_mask(ctx, grid8(1, 1)), true);
    finish_block(ctx, 0);
    const int ref = ctx->best8x8[0].ref;
    for (int b = 1; b < 4; b++) {
      ctx->cur_block8x8 = b;
      search_block(ctx, b, ref, ref, 0xffff, true);
      finish_block(ctx, b);
    }
  } else {
    for (int b = 0; b < 4; b++) {
      if (cfg->Mad8x8SkipThres && !cfg->Skip8x8MeanMad1) inter_block_activity(ctx, b);
      ctx->cur_block8x8 = b;
      // A textured block searches with the cross flag and is later exempt from the Sub8x8Thr2
      // skip.
      ctx->block_textured[b] = ctx->block_mad[b] >= cfg->Mad8x8SkipThres;
      const uint16_t mask = block_ref_mask(ctx, kBlock8x8Entry[b]);
      ctx->max_cost8x8 = kCostMax;
      search_block(ctx, b, 0, last, mask, ctx->block_textured[b]);
      finish_block(ctx, b);
    }
  }
  ctx->multi_ref_check = false;
}

void inter_search_4x4(EncInter *ctx, int block) { search_sub_shape(ctx, block, kSub4x4); }
void inter_search_8x4(EncInter *ctx, int block) { search_sub_shape(ctx, block, kSub8x4); }
void inter_search_4x8(EncInter *ctx, int block) { search_sub_shape(ctx, block, kSub4x8); }

void inter_search_sub8x8(EncInter *ctx) {
  const EncToolConfig *cfg = ctx->cfg;
  MbCache *c = ctx->cache;
  // The total starts at the P8x8 cost and moves by each block's sub-shape result.
  ctx->best_cost = ctx->p8x8_cost;
  // The vector budget: what the previous macroblock left of the level's
  // limit, in steps of four.
  const bool budget = inter_mv_budget(ctx);
  const int room = kMaxMvsPer2Mb - ctx->prev_mv_count;
  // The vector budget is set from the room left. Room 13 gives 12, room 10 gives 8 and room 5
  // gives 4.
  const int limit = room >= 12 ? 12 : room >= 8 ? 8 : 4;
  ctx->mv_limit = budget ? limit : kMaxMvsPer2Mb;
  int used = 7;
  for (int b = 0; b < 4; b++) {
    const int32_t cost8x8 = ctx->best8x8[b].cost;
    // A block that is not textured and whose 8x8 cost is under Sub8x8Thr2 keeps its 8x8 sub-type.
    if (!ctx->block_textured[b] && cfg->Sub8x8Thr2 && cost8x8 < cfg->Sub8x8Thr2) continue;
    // With a budget, once used exceeds the limit the remaining blocks keep 8x8. For example, with
    // limit 8 one 4x4 block raises used from 7 to 10, which stops the next block.
    if (budget && used > limit) break;
    ctx->cur_block8x8 = b;
    inter_search_4x4(ctx, b);
    int sub = kSub4x4;
    int32_t best = ctx->cost4x4[b];
    // The threshold is either cost8x8 scaled by OptThresh8x4Screen / 8 (6 gives three quarters of
    // it), or cost8x8 plus the vector costs of the first and last 4x4 parts.
    const int32_t d = cfg->OptThresh8x4Screen ? (cost8x8 * cfg->OptThresh8x4Screen) >> 3
                                              : cost8x8 + ctx->sub4x4[b][0].mv_cost + ctx->sub4x4[b][3].mv_cost;
    if (!cfg->EarlyTerminate ||
        (ctx->cost4x4[b] < d && (!cfg->OptThresh8x4SccMad || ctx->block_mad[b] > cfg->OptThresh8x4SccMad))) {
      inter_search_8x4(ctx, b);
      if (ctx->cost8x4[b] < best) {
        best = ctx->cost8x4[b];
        sub = kSub8x4;
      }
      inter_search_4x8(ctx, b);
      if (ctx->cost4x8[b] < best) {
        best = ctx->cost4x8[b];
        sub = kSub4x8;
      }
      // The total moves by the winner's difference from the 8x8 cost, which can be positive.
      ctx->best_cost += best - cost8x8;
    }
    // When 8x4 and 4x8 are not searched, the sub-type is 4x4 whatever its cost.
    c->sub_type[b] = static_cast<uint8_t>(sub);
    inter_sub8x8_set_mvs(ctx, b, sub);
    if (budget) {
      if (sub != kSub4x4)
        used += 1;
      else if (best > cost8x8)
        ctx->cost4x4[b] = kCostMax;
      else
        used += 3;
    }
  }
  ctx->p8x8_cost = ctx->best_cost;
}

int inter_sub8x8_chroma_cost(EncInter *ctx, int block, int shape) {
  const DspFunctions &dsp = g_dsp;
  const SubShape s = sub_shape(ctx, block, shape);
  const EncInter::RefPlanes &planes = ctx->ref_planes[ctx->best8x8[block].ref];
  // Chroma has half the luma resolution, so block and cell offsets are halved.
  const int bx = 4 * (block & 1), by = 4 * (block >> 1);  // chroma samples
  alignas(16) uint8_t pred[2][4 * 8];
  for (int j = 0; j < s.count; j++) {
    const SubPartition &sp = kSubPartitions[shape][j];
    const int x = bx + 2 * (sp.dx & 7), y = by + 2 * (sp.dx >> 3);
    const MotionVector v = inter_mc_vector(ctx, s.records[j].mv);
    // The chroma vector is in eighth-sample units. Its low three bits per axis give the fraction
    // and the arithmetic shift gives the whole samples. Example: (13, -5) gives frac 3 << 3 | 5 =
    // 29 and a whole offset of (1, -1).
    const int frac = ((v.y & 7) << 3) | (v.x & 7);
    const ptrdiff_t offset = ctx->chroma_offset + ptrdiff_t(y + (v.y >> 3)) * ctx->chroma_stride + x + (v.x >> 3);
    for (int p = 0; p < 2; p++)
      dsp.mc_chroma[s.k](pred[p] + 8 * (y - by) + (x - bx), 8, planes.chroma[p] + offset, ctx->chroma_stride,
                         frac);
  }
  const ptrdiff_t at = 8 * by + bx;
  // The block's 4x4 chroma, source and prediction both at stride 8, is scored by SATD in both
  // planes.
  return dsp.satd[PIXEL_4x4](ctx->src[1] + at, 8, pred[0], 8) + dsp.satd[PIXEL_4x4](ctx->src[2] + at, 8, pred[1], 8);
}

// The searched halves stay in best16x8 for inter_choose_16x8_8x16.
void inter_search_16x8_fast(EncInter *ctx) { ctx->rej16x8 = !search_halves(ctx, false); }
void inter_search_8x16_fast(EncInter *ctx) { ctx->rej8x16 = !search_halves(ctx, true); }

void inter_choose_16x8_8x16(EncInter *ctx, MbDecision *decision) {
  // When both shapes were rejected, nothing is offered.
  if (ctx->rej16x8 && ctx->rej8x16) return;
  const int32_t wide = halves_total(ctx->best16x8, ctx->rej16x8);
  const int32_t tall = halves_total(ctx->best8x16, ctx->rej8x16);
  // On equal totals, 8x16 is offered.
  offer_halves(ctx, decision, tall <= wide);
}

void inter_search_16x8(EncInter *ctx, MbDecision *decision) {
  if (search_halves(ctx, false)) offer_halves(ctx, decision, false);
}

void inter_search_8x16(EncInter *ctx, MbDecision *decision) {
  if (search_halves(ctx, true)) offer_halves(ctx, decision, true);
}

}  // namespace oriel_ns
