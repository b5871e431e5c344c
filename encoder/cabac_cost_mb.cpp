// Estimated bits of the macroblock header elements: types, prediction modes,
// coded-block patterns, QP change, reference indices and vector differences.
// A bin updates its context only when a later bin of the same estimate may
// read that context.
#include <algorithm>
#include <cstdlib>

#include "cabac_contexts.h"
#include "cabac_cost.h"
#include "inter_context.h"
#include "mb_syntax_common.h"

namespace oriel_ns {
namespace {

// Unary value closed by a 0: first bin at first_ctx, the second at
// second_ctx, the rest at rest_ctx; every bin but the closing one updates.
void unary_cost(CabacCostState *s, int value, int first_ctx, int second_ctx, int rest_ctx) {
  // Value 2 is a one-bin on first_ctx, a one-bin on second_ctx and the zero on rest_ctx; value 0
  // is just the zero on first_ctx.
  for (int i = 0; i < value; i++) cabac_cost_decision(s, i == 0 ? first_ctx : i == 1 ? second_ctx : rest_ctx, 1);
  cabac_cost_decision_noup(s, value == 0 ? first_ctx : value == 1 ? second_ctx : rest_ctx, 0);
}

// The prefix has min(a, 9) bins; for a >= 9 an order-3 Exp-Golomb suffix of a - 9 follows, and a
// bypass sign comes whenever a is non-zero.
int mvd_component_cost(CabacCostState *s, int base, int value, int inc) {
  const int a = std::abs(value);
  if (a == 0) {
    cabac_cost_decision(s, base + inc, 0);
    return 0;
  }
  cabac_cost_decision(s, base + inc, 1);
  if (a <= 3) {
    // For a = 2: one-bins at increment inc (from the caller) and 3, then the zero at 4.
    for (int i = 1; i < a; i++) cabac_cost_decision(s, base + kMvdPrefixInc[i], 1);
    cabac_cost_decision(s, base + kMvdPrefixInc[a], 0);
    cabac_cost_bypass(s);
  } else {
    for (int i = 1; i <= 3; i++) cabac_cost_decision(s, base + kMvdPrefixInc[i], 1);
    uint8_t &state = s->ctx_states[base + 6];
    // From the fifth bin on every bin uses increment 6, so the run tables finish the prefix: row a
    // - 3 holds a - 4 more one-bins, the zero and the sign.
    if (a <= 8) {
      s->cost_accum += cabac_unary_cost[a - 3][state];
      state = cabac_unary_next[a - 3][state];
    } else {
      // The cut row adds the last five one-bins of the nine-bin prefix and the sign.
      s->cost_accum += cabac_mvd_cut_cost[state];
      state = cabac_mvd_cut_next[state];
      cabac_cost_ueg_suffix(s, 3, static_cast<uint32_t>(a - 9));
    }
  }
  // Capped to fit the one-byte mvd cells; a neighbour value above 32 already picks the top
  // increment either way.
  return std::min(a, 66);
}

}  // namespace

void cabac_cost_mb_type_intra(CabacCostState *s, int c0, const uint8_t rest[5]) {
  const MbCache *c = s->cache;
  if (c->mb_type != kMbI16x16) {
    cabac_cost_decision_noup(s, c0, 0);
    return;
  }
  const int mode = c->intra_mode_cache[grid6(0, 5)];
  cabac_cost_decision_noup(s, c0, 1);
  // The second bin is a terminating 0, at a fixed 7/256 bit.
  cabac_cost_terminal(s);
  cabac_cost_decision_noup(s, rest[0], c->cbp_luma != 0);
  if (c->cbp_chroma == 0) {
    cabac_cost_decision_noup(s, rest[1], 0);
  } else {
    // Updates because the next bin may share its context: in P slices rest[1] and rest[2] are both
    // 19, and rest[3] and rest[4] are both 20.
    cabac_cost_decision(s, rest[1], 1);
    cabac_cost_decision_noup(s, rest[2], c->cbp_chroma == 2);
  }
  // Two bins, the high bit of mode 0..3 first.
  cabac_cost_decision(s, rest[3], mode >> 1);
  cabac_cost_decision_noup(s, rest[4], mode & 1);
}

void cabac_cost_mb_type(CabacCostState *s, int slice_type, int neighbour_flags, int transform_8x8_enabled) {
  const MbCache *c = s->cache;
  // In P slices a one-bin at ctxIdx 14 marks intra and the suffix starts at 17; other slice types
  // add nothing.
  if (slice_type == kSliceI) {
    cabac_cost_mb_type_intra(s, kCtxMbTypeI + cabac_intra_mb_type_inc(c, neighbour_flags), kCabacI16x16TypeCtx[0]);
  } else if (slice_type == kSliceP) {
    cabac_cost_decision_noup(s, kCtxMbTypeP, 1);
    cabac_cost_mb_type_intra(s, kCtxMbTypeIntraInP, kCabacI16x16TypeCtx[1]);
  } else {
    return;
  }
  if (transform_8x8_enabled && c->mb_type != kMbI16x16)
    cabac_cost_transform_8x8_flag(s, c->transform_8x8_ctx, c->mb_type == kMbI8x8);
}

void cabac_cost_transform_8x8_flag(CabacCostState *s, int ctx_inc, int flag) {
  cabac_cost_decision_noup(s, kCtxTransform8x8 + ctx_inc, flag);
}

void cabac_cost_p_mb_type(CabacCostState *s, int ref_count) {
  const MbCache *c = s->cache;
  struct Shape {
    uint8_t bins[3];
    uint8_t ctx3;  // context of the third bin
    uint8_t first_blocks[2];
    int count, width4, height4;
  };
  // First 4x4 blocks of the partitions as 8x8 block numbers; P 8x8 has four.
  const Shape shape = c->mb_type == kMbP8x8       ? Shape{{0, 0, 1}, 16, {0, 0}, 4, 2, 2}
                      : c->partition == kPart16x8 ? Shape{{0, 1, 1}, 17, {0, 2}, 2, 4, 2}
                      : c->partition == kPart8x16 ? Shape{{0, 1, 0}, 17, {0, 1}, 2, 2, 4}
                                                  : Shape{{0, 0, 0}, 16, {0, 0}, 1, 4, 4};
  // 16x16 is 000, 16x8 011, 8x16 010 and 8x8 001; the third bin uses context 16 after a second bin
  // of 0 and 17 after a 1.
  cabac_cost_decision_noup(s, kCtxMbTypeP, shape.bins[0]);
  cabac_cost_decision_noup(s, kCtxMbTypeP + 1, shape.bins[1]);
  cabac_cost_decision_noup(s, shape.ctx3, shape.bins[2]);
  // All four sub-types come first, then all reference indices, then the differences, each group
  // reading the states the earlier ones left.
  if (c->mb_type == kMbP8x8) {
    for (int b = 0; b < 4; b++) cabac_cost_sub_mb_type(s, c->sub_type[b]);
    if (ref_count > 1)
      for (int b = 0; b < 4; b++) cabac_cost_ref_idx(s, b);
    for (int b = 0; b < 4; b++) cabac_cost_mvd_sub(s, b, c->sub_type[b]);
    return;
  }
  if (ref_count > 1)
    for (int p = 0; p < shape.count; p++) cabac_cost_ref_idx(s, shape.first_blocks[p]);
  for (int p = 0; p < shape.count; p++) {
    // Maps the eight-column entry to its six-column mvd cell: i = 9 gives cell 7, i = 25 gives
    // cell 19.
    const int i = kBlock8x8Entry[shape.first_blocks[p]];
    cabac_cost_mvd(s, cabac_mvd_cell(i), i, shape.width4, shape.height4, false);
  }
}

void cabac_cost_sub_mb_type(CabacCostState *s, int sub_type) {
  // Each bin updates, since the next 8x8 block's sub-type reads the same contexts.
  switch (sub_type) {
    case kSub8x8:
      cabac_cost_decision(s, kCtxSubMbTypeP, 1);
      break;
    case kSub8x4:
      cabac_cost_decision(s, kCtxSubMbTypeP, 0);
      cabac_cost_decision(s, kCtxSubMbTypeP + 1, 0);
      break;
    default:  // 4x8: 0, 1, 1; 4x4: 0, 1, 0
      cabac_cost_decision(s, kCtxSubMbTypeP, 0);
      cabac_cost_decision(s, kCtxSubMbTypeP + 1, 1);
      cabac_cost_decision(s, kCtxSubMbTypeP + 2, sub_type == kSub4x8);
      break;
  }
}

void cabac_cost_ref_idx(CabacCostState *s, int block8) {
  const int8_t *ref = s->cache->ref_cache[0];
  const int i = kBlock8x8Entry[block8];
  const int inc = cabac_ref_idx_inc(ref, i);
  const int value = ref[i];
  // List 0 only; ref 2 codes one-bins at 54 + inc and at 58, then the zero at 59.
  for (int n = 0; n < value; n++) cabac_cost_decision(s, kCtxRefIdx + (n == 0 ? inc : n == 1 ? 4 : 5), 1);
  cabac_cost_decision(s, kCtxRefIdx + (value == 0 ? inc : value == 1 ? 4 : 5), 0);
}

int cabac_cost_mvd_x(CabacCostState *s, int mvd, int ctx_inc) { return mvd_component_cost(s, kCtxMvdX, mvd, ctx_inc); }
int cabac_cost_mvd_y(CabacCostState *s, int mvd, int ctx_inc) { return mvd_component_cost(s, kCtxMvdY, mvd, ctx_inc); }

void cabac_cost_mvd(CabacCostState *s, int k, int i, int width4, int height4, bool no_top_right) {
  MbCache *c = s->cache;
  const MotionVector d = mv_sub(c->mv_cache[0][i], predict_mv_median(c, i, width4, no_top_right));
  uint8_t(*mvd)[2] = c->mvd_cache[0];
  // The left (k - 1) and top (k - 6) cells of the mvd grid are summed; sums 2, 3 and 33 give
  // increments 0, 1 and 2.
  const int sum_x = mvd[k - 1][0] + mvd[k - 6][0];
  const int sum_y = mvd[k - 1][1] + mvd[k - 6][1];
  const int ax = cabac_cost_mvd_x(s, d.x, cabac_mvd_inc(sum_x));
  const int ay = cabac_cost_mvd_y(s, d.y, cabac_mvd_inc(sum_y));
  // Written over all width4 x height4 cells so that later partitions of this macroblock read it.
  cabac_mvd_store(mvd, k, width4, height4, ax, ay);
}

void cabac_cost_mvd_sub(CabacCostState *s, int block8, int sub_type) {
  const int i0 = kBlock8x8Entry[block8];
  for (int p = 0; p < kSubPartitionCount[sub_type]; p++) {
    const SubPartition &sp = kSubPartitions[sub_type][p];
    // sp.dx offsets the sub-partition from the block's first entry.
    const int i = i0 + sp.dx;
    cabac_cost_mvd(s, cabac_mvd_cell(i), i, sp.width4, sp.height4, sp.no_top_right);
  }
}

void cabac_cost_intra_pred_mode(CabacCostState *s, int predicted, int mode) {
  if (mode == predicted) {
    cabac_cost_decision(s, kCtxPrevIntraPredFlag, 1);
    return;
  }
  cabac_cost_decision(s, kCtxPrevIntraPredFlag, 0);
  // Modes above the prediction drop by one so the other eight fit three bins, low bit first:
  // predicted 2 and mode 5 give rem 4, bins 0, 0, 1.
  const int rem = mode > predicted ? mode - 1 : mode;
  for (int b = 0; b < 3; b++) cabac_cost_decision(s, kCtxRemIntraPred, (rem >> b) & 1);
}

void cabac_cost_chroma_pred_mode(CabacCostState *s, int neighbour_flags) {
  const MbCache *c = s->cache;
  const int mode = c->intra_mode_cache[grid6(1, 5)];
  // Mode 0 is 0, 1 is 10, 2 is 110, 3 is 111; bins two and three share increment 3, so only the
  // second updates.
  cabac_cost_decision_noup(s, kCtxChromaPredMode + cabac_chroma_pred_mode_inc(c, neighbour_flags), mode != 0);
  if (mode == 0) return;
  cabac_cost_decision(s, kCtxChromaPredMode + 3, mode > 1);
  if (mode > 1) cabac_cost_decision_noup(s, kCtxChromaPredMode + 3, mode > 2);
}

void cabac_cost_cbp_luma(CabacCostState *s) {
  const MbCache *c = s->cache;
  const int cbp = static_cast<int>(c->cbp_luma);
  // Inside the macroblock, b8 ^ 1 and b8 ^ 2 are read only when smaller than b8, so the final
  // pattern gives bits already coded; the first three bins update for the later ones.
  for (int b8 = 0; b8 < 3; b8++) cabac_cost_decision(s, kCtxCbpLuma + cabac_cbp_luma_inc(c, cbp, b8), (cbp >> b8) & 1);
  cabac_cost_decision_noup(s, kCtxCbpLuma + cabac_cbp_luma_inc(c, cbp, 3), (cbp >> 3) & 1);
}

void cabac_cost_cbp_chroma(CabacCostState *s) {
  const MbCache *c = s->cache;
  // Bin 0 and the AC bin use separate contexts, 77 on and 81 on, so neither updates.
  cabac_cost_decision_noup(s, kCtxCbpChroma + cabac_cbp_chroma_inc(c, 0), c->cbp_chroma != 0);
  if (c->cbp_chroma != 0) cabac_cost_decision_noup(s, kCtxCbpChroma2 + cabac_cbp_chroma_inc(c, 1), c->cbp_chroma == 2);
}

void cabac_cost_qp_delta(CabacCostState *s) {
  const MbCache *c = s->cache;
  // Mapped to a unary count: 0 is 0, +1 is 1, -1 is 2, +2 is 3.
  const int delta = qp_delta_to_code(c);
  unary_cost(s, delta > 0 ? 2 * delta - 1 : -2 * delta, kCtxQpDelta + cabac_qp_delta_inc(c), kCtxQpDelta + 2,
             kCtxQpDelta + 3);
}

}  // namespace oriel_ns
