// A candidate's bits are counted on a copy of the writer's context states,
// never on the writer. The P8x8 evaluation codes and prices one 8x8 block
// at a time, keeping the cheaper of two buffer sets per shape, and codes the
// chroma DC once the four blocks are chosen.
#include "inter_rd.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "cabac_contexts.h"
#include "cabac_cost.h"
#include "chroma_residual.h"
#include "common/dsp.h"
#include "common/quant_tables.h"
#include "inter_encode.h"
#include "mb_cache_fill.h"
#include "mb_context.h"
#include "mb_syntax_common.h"
#include "param_sets.h"
#include "reflist.h"
#include "tool_config.h"
#include "trellis.h"

namespace oriel_ns {
namespace {

// Vectors a sub-shape adds to the one of an 8x8 block.
constexpr int kExtraVectors[4] = {3, 1, 1, 0};

void start_count(EncInter *ctx) { cabac_cost_start(ctx->cabac_cost, ctx->writer_states); }

int64_t rate_of(const EncInter *ctx, int64_t bits) { return (bits * ctx->lambda2 + 32768) >> 16; }

int32_t capped(int64_t cost) { return static_cast<int32_t>(std::min<int64_t>(cost, kCostMax - 1)); }

// One bit: a skipped macroblock's share of the skip run.
int64_t skip_rate(const EncInter *ctx) { return (ctx->lambda2 + 128) >> 8; }

// Squared errors with the chroma weighted, plus the rate.
int32_t weighed_cost(const EncInter *ctx, int64_t ssd_luma, int64_t ssd_chroma, int64_t rate) {
  return capped(ssd_luma + ((ssd_chroma * ctx->chroma_weight + 128) >> 8) + rate);
}

void fill_partition(MbCache *c, int x4, int y4, int w4, int h4, const MeBlock &blk) {
  inter_fill_refs(c, x4, y4, w4, h4, blk.ref);
  inter_fill_mvs(c, x4, y4, w4, h4, blk.mv);
}

// The chroma 4x4 block of 8x8 block b: its place in a plane at stride 8.
int chroma_block_offset(int b) { return 4 * 8 * (b >> 1) + 4 * (b & 1); }
int luma_block_offset(int b) { return 8 * 16 * (b >> 1) + 8 * (b & 1); }
int chroma_block_bit(int b) { return block_nz_bit_table[b]; }

// What one buffer set holds beyond its pixels and levels: the codes and the
// pattern bit the block's coding set.
struct BlockCodes {
  uint64_t luma, chroma[2];
  bool coded;
};

BlockCodes block_codes(const MbCache *c, int b) {
  const uint64_t chroma = uint64_t{3} << chroma_block_bit(b);
  return {c->nz_mask[0] & block8x8_codes(b), {c->nz_mask[1] & chroma, c->nz_mask[2] & chroma},
          ((c->cbp_luma >> b) & 1) != 0};
}

void clear_block_codes(MbCache *c, int b) {
  const uint64_t chroma = uint64_t{3} << chroma_block_bit(b);
  c->nz_mask[0] &= ~block8x8_codes(b);
  c->nz_mask[1] &= ~chroma;
  c->nz_mask[2] &= ~chroma;
  c->cbp_luma &= ~(1u << b);
}

void set_block_codes(MbCache *c, int b, const BlockCodes &k) {
  clear_block_codes(c, b);
  c->nz_mask[0] |= k.luma;
  c->nz_mask[1] |= k.chroma[0];
  c->nz_mask[2] |= k.chroma[1];
  if (k.coded) c->cbp_luma |= 1u << b;
}

// Pointers of a buffer set: luma 8x8 at stride 8, then Cb and Cr 4x4 at 4.
struct SetPlanes {
  uint8_t *recon[3], *pred[3];
  int16_t *levels[3];  // luma 64, Cb 16, Cr 16
};
SetPlanes set_planes(const EncInter::BlockSet &s) {
  return {{s.recon, s.recon + 64, s.recon + 80}, {s.pred, s.pred + 64, s.pred + 80},
          {s.levels, s.levels + 64, s.levels + 80}};
}

// What coding 8x8 block b with one sub-shape gives. The prediction follows
// from the vectors of the block's four 4x4 cells alone, so shapes whose cells
// carry the same vectors code the block alike (same levels, reconstruction,
// codes, distortion and residual bits); only their vector differences and
// sub-types cost differently.
struct BlockCoding {
  std::array<MotionVector, 4> cells;  // the vectors it was coded with
  BlockCodes codes;
  uint64_t distortion;  // luma and chroma squared error
  int residual_bits;    // on the writer's states
  bool valid;           // the set holds this coding of the block
  bool measured;        // distortion and bits are known
};

// The contexts [first, end) that the bins of one block read, each estimate
// starting from fresh copies of these alone: its header (sub_mb_type, then
// the vector differences) and its residual (coded-block flags of luma 4x4
// and chroma AC blocks to the chroma AC levels). The spans rest on the
// order of the context indices, which the asserts below check.
struct ContextSpan {
  int first, end;
  constexpr bool holds(int from, int count) const { return first <= from && from + count <= end; }
};
constexpr int kSubMbTypePContexts = 3;
constexpr int kMvdContexts = kMvdPrefixInc[8] + 1;  // the first bin's 0..2, then the prefix's
constexpr int kCodedFlagContexts = 4;
constexpr int kLevelContexts = kLevelRestInc[7] + 1;
constexpr bool holds_block(ContextSpan s, int category) {
  const CabacBlockContexts &b = kCabacBlock[category];
  return s.holds(b.coded_flag, kCodedFlagContexts) && s.holds(b.significant, b.last_index) &&
         s.holds(b.last, b.last_index) && s.holds(b.level, kLevelContexts);
}

constexpr ContextSpan kBlockHeaderContexts = {kCtxSubMbTypeP, kCtxMvdY + kMvdContexts};
static_assert(kBlockHeaderContexts.holds(kCtxSubMbTypeP, kSubMbTypePContexts) &&
                  kBlockHeaderContexts.holds(kCtxMvdX, kMvdContexts) &&
                  kBlockHeaderContexts.holds(kCtxMvdY, kMvdContexts),
              "a block's header bins read outside its span");
constexpr ContextSpan kBlockResidualContexts = {kCabacBlock[CAT_LUMA_4x4].coded_flag,
                                                kCabacBlock[CAT_CHROMA_AC].level + kLevelContexts};
static_assert(holds_block(kBlockResidualContexts, CAT_LUMA_4x4) && holds_block(kBlockResidualContexts, CAT_CHROMA_AC),
              "a block's residual bins read outside its span");

std::array<MotionVector, 4> cell_vectors(const MbCache *c, int b) {
  const MotionVector *mv = &c->mv_cache[0][kBlock8x8Entry[b]];
  return {mv[0], mv[1], mv[8], mv[9]};
}

// Codes 8x8 block b with its cached sub-type into the set; with measure, also
// its distortion and the bits of its residual (on fresh writer states).
BlockCoding code_8x8_block(EncInter *ctx, int b, const EncInter::BlockSet &set, bool measure) {
  const DspFunctions &dsp = g_dsp;
  MbCache *c = ctx->cache;
  const SetPlanes s = set_planes(set);
  inter_predict_8x8(ctx, b, s.pred, 8);
  const bool trellis = trellis_in_analysis(ctx->cfg->Trellis);

  const int q = ctx->qp;
  const uint8_t *src = ctx->src[0] + luma_block_offset(b);
  alignas(64) int16_t coefs[4][16];
  dsp.dct4x4_sub_8x8(&coefs[0][0], src, 16, s.pred[0], 8);
  int mask = 0;
  if (trellis) {
    for (int j = 0; j < 4; j++)
      if (trellis_quant_4x4(ctx->cabac_cost, coefs[j], CAT_LUMA_4x4, kInterLumaList, q, kTrellisLumaInter))
        mask |= 1 << j;
  } else {
    mask = dsp.quant_4x4x4(&coefs[0][0], quant4_mf[kInterLumaList][q], quant4_bias[kInterLumaList][q]);
  }
  for (int j = 0; j < 4; j++) {
    if (!((mask >> j) & 1)) continue;
    dsp.zigzag_scan_4x4(s.levels[0] + 16 * j, coefs[j]);
    dsp.dequant_4x4(coefs[j], dequant4_mf[kInterLumaList][q % 6], q);
    c->nz_mask[0] |= kNzCoded << block_nz_bit_table[4 * b + j];
  }
  if (mask) {
    c->cbp_luma |= 1u << b;
    dsp.idct4x4_add_8x8(s.recon[0], 8, s.pred[0], 8, &coefs[0][0]);
  } else {
    dsp.copy[PIXEL_8x8](s.recon[0], 8, s.pred[0], 8);
  }

  // Chroma AC only: the DC waits in the level record for the 2x2 transform.
  const int cq = ctx->chroma_qp;
  for (int p = 1; p < 3; p++) {
    alignas(16) int16_t coef[16];
    int16_t *record = s.levels[p];
    dsp.dct4x4_sub(coef, ctx->src[p] + chroma_block_offset(b), 8, s.pred[p], 4);
    const int16_t dc = coef[0];
    coef[0] = 0;
    const bool coded =
        trellis ? trellis_quant_4x4(ctx->cabac_cost, coef, CAT_CHROMA_AC, kInterChromaList, cq, kTrellisChromaInter) != 0
                : dsp.quant_4x4(coef, quant4_mf[kInterChromaList][cq], quant4_bias[kInterChromaList][cq]) != 0;
    if (coded) {
      dsp.zigzag_scan_4x4(record, coef);
      dsp.dequant_4x4(coef, dequant4_mf[kInterChromaList][cq % 6], cq);
      c->nz_mask[p] |= kNzCoded << chroma_block_bit(b);
      dsp.idct4x4_add(s.recon[p], 4, s.pred[p], 4, coef);
    } else {
      std::fill(record, record + 16, int16_t{0});
      dsp.copy[PIXEL_4x4](s.recon[p], 4, s.pred[p], 4);
    }
    record[0] = dc;
  }

  BlockCoding coding{};
  coding.cells = cell_vectors(c, b);
  coding.codes = block_codes(c, b);
  coding.valid = true;
  coding.measured = measure;
  if (!measure) return coding;
  coding.distortion = dsp.ssd[PIXEL_8x8](s.recon[0], 8, src, 16) +
                      dsp.ssd_chroma_4x4(s.recon[1], s.recon[2], ctx->src[1] + chroma_block_offset(b),
                                         ctx->src[2] + chroma_block_offset(b));
  if (inter_counts_bits(ctx) && !ctx->cfg->RdoNoCoeffBits) {
    // The residual's contexts are apart from those of the block's header
    // bins, which the cost adds later.
    CabacCostState *st = ctx->cabac_cost;
    cabac_cost_start_contexts(st, ctx->writer_states, kBlockResidualContexts.first, kBlockResidualContexts.end);
    if (mask)
      for (int j = 0; j < 4; j++)
        cabac_cost_ac_block(st, CAT_LUMA_4x4, block_nz_bit_table[4 * b + j], 0, false, s.levels[0] + 16 * j);
    for (int p = 1; p < 3; p++)
      cabac_cost_ac_block(st, CAT_CHROMA_AC, chroma_block_bit(b), p, false, s.levels[p] + 1);
    coding.residual_bits = st->cost_accum;
  }
  return coding;
}

// The 64-bit cost of block b coded as `coding` with its cached sub-type:
// 256 x its squared error + the rate of its vector differences, sub-type and
// residual.
uint64_t block_cost(EncInter *ctx, int b, const BlockCoding &coding) {
  int64_t bits = 0;
  if (inter_counts_bits(ctx)) {
    CabacCostState *st = ctx->cabac_cost;
    cabac_cost_start_contexts(st, ctx->writer_states, kBlockHeaderContexts.first, kBlockHeaderContexts.end);
    cabac_cost_mvd_sub(st, b, ctx->cache->sub_type[b]);
    cabac_cost_sub_mb_type(st, ctx->cache->sub_type[b]);
    bits = st->cost_accum + coding.residual_bits;
  }
  return 256 * coding.distortion + uint64_t((bits * ctx->lambda2 + 128) >> 8);
}

// The chroma DC of a P8x8 candidate whose blocks left their DCs in the
// level records: the AC blocks come back from their levels.
void rd_chroma_dc(EncInter *ctx, uint8_t *const recon[3], int16_t *const levels[3]) {
  const DspFunctions &dsp = g_dsp;
  MbCache *c = ctx->cache;
  const int cq = ctx->chroma_qp;
  alignas(64) int16_t coefs[3][4][16] = {};
  int block_dc[3][4] = {};
  for (int p = 1; p < 3; p++)
    for (int j = 0; j < 4; j++) {
      int16_t *record = levels[p] + 4 + 16 * j;
      block_dc[p][j] = record[0];
      record[0] = 0;
      if (!((c->nz_mask[p] >> chroma_block_bit(j)) & 3)) continue;
      dsp.zigzag_unscan_4x4(coefs[p][j], record);
      dsp.dequant_4x4(coefs[p][j], dequant4_mf[kInterChromaList][cq % 6], cq);
    }
  CabacCostState *trellis = nullptr;
  if (trellis_in_analysis(ctx->cfg->Trellis)) {
    start_count(ctx);
    trellis = ctx->cabac_cost;
  }
  const uint8_t *const pred[3] = {nullptr, ctx->pred_buf_chroma[1], ctx->pred_buf_chroma[1] + 64};
  inter_chroma_dc_encode(c, coefs, block_dc, trellis, cq, recon, pred, levels);
}

// The P8x8 candidate in the cache against the decision and the best inter.
void offer_p8x8(EncInter *ctx, MbDecision *decision, const uint8_t *const recon[3], int bits) {
  const DspFunctions &dsp = g_dsp;
  const int64_t ssd = int64_t{dsp.ssd[PIXEL_16x16](recon[0], 16, ctx->src[0], 16)} +
                      dsp.ssd_chroma_8x8(recon[1], recon[2], ctx->src[1], ctx->src[2]);
  const int32_t j = capped(ssd + (inter_counts_bits(ctx) ? rate_of(ctx, bits) : 0));
  const bool intra_decision = decision->mb_type < kMbP16x16;
  if (j < decision->cost || (j == decision->cost && intra_decision)) inter_take_decision(ctx, decision, j);
  if (j < ctx->best_inter_cost) inter_take_best_inter(ctx, j);
}

// The decision takes the cached candidate; its luma changes sides, its
// chroma is left to the caller.
void take_luma_decision(EncInter *ctx, MbDecision *decision, int32_t cost) {
  const MbCache *c = ctx->cache;
  decision->cost = cost;
  decision->cbp_luma = static_cast<int32_t>(c->cbp_luma);
  decision->cbp_chroma = c->cbp_chroma;
  decision->mb_type = c->mb_type;
  decision->partition = c->partition;
  for (int p = 0; p < 3; p++) decision->nz_mask[p] = c->nz_mask[p];
  std::copy(c->sub_type, c->sub_type + 4, decision->sub_type);
  ctx->swap->luma_candidate ^= 1;
}

void cache_p8x8(EncInter *ctx) {
  MbCache *c = ctx->cache;
  c->mb_type = kMbP8x8;
  c->partition = kPart8x8;
  for (int b = 0; b < 4; b++) inter_fill_refs(c, 2 * (b & 1), 2 * (b >> 1), 2, 2, ctx->best8x8[b].ref);
}

}  // namespace

void inter_fill_refs(MbCache *c, int x4, int y4, int w4, int h4, int ref) {
  const int8_t value = static_cast<int8_t>(ref);
  mb_cache_fill<sizeof value>(&c->ref_cache[0][grid8(1 + y4, 1 + x4)], 8 * sizeof value, w4, h4, &value);
}
void inter_fill_mvs(MbCache *c, int x4, int y4, int w4, int h4, MotionVector mv) {
  mb_cache_fill<sizeof mv>(&c->mv_cache[0][grid8(1 + y4, 1 + x4)], 8 * sizeof mv, w4, h4, &mv);
}

bool inter_counts_bits(const EncInter *ctx) { return !(ctx->simple_rdo && ctx->no_bits_rdo); }

int inter_mb_bits(EncInter *ctx) {
  CabacCostState *s = ctx->cabac_cost;
  const MbCache *c = ctx->cache;
  start_count(ctx);
  cabac_cost_p_mb_type(s, ctx->frame_ref_lists->count[0]);
  cabac_cost_cbp_luma(s);
  cabac_cost_cbp_chroma(s);
  if (ctx->pps->transform_8x8_mode_flag && transform_8x8_eligible(c) && c->cbp_luma != 0)
    cabac_cost_transform_8x8_flag(s, c->transform_8x8_ctx, c->transform_8x8);
  ctx->resid_bits = 0;
  if (ctx->cfg->RdoNoCoeffBits || (c->cbp_luma == 0 && c->cbp_chroma == 0)) return s->cost_accum;

  cabac_cost_qp_delta(s);
  SwapBuffer *swap = ctx->swap;
  const int16_t *luma = swap_buffer_luma_levels(swap, ctx->partition_tree, swap->luma_candidate);
  for (int b = 0; b < 4; b++) {
    if (!((c->cbp_luma >> b) & 1)) continue;
    if (c->transform_8x8) {
      cabac_cost_residual(s, CAT_LUMA_8x8, luma + 64 * b, true);
      continue;
    }
    for (int n = 4 * b; n < 4 * b + 4; n++)
      cabac_cost_ac_block(s, CAT_LUMA_4x4, block_nz_bit_table[n], 0, false, luma + 16 * n);
  }
  const int before = s->cost_accum;
  if (c->cbp_chroma != 0 && ctx->chroma_kept) {
    const int16_t *chroma = swap_buffer_chroma_levels(swap, ctx->partition_tree, swap->chroma_best);
    for (int p = 1; p < 3; p++) cabac_cost_dc_block(s, CAT_CHROMA_DC, p, 0, chroma + kChromaPlaneLevels * (p - 1));
    if (c->cbp_chroma == 2)
      for (int p = 1; p < 3; p++)
        for (int j = 0; j < 4; j++)
          cabac_cost_ac_block(s, CAT_CHROMA_AC, chroma_block_bit(j), p, false,
                              chroma + kChromaPlaneLevels * (p - 1) + 5 + 16 * j);
  }
  ctx->resid_bits = s->cost_accum - before;
  return s->cost_accum;
}

int32_t inter_rd_cost(const EncInter *ctx, const uint8_t *const recon[3], int bits) {
  const DspFunctions &dsp = g_dsp;
  const int64_t ssd_luma = dsp.ssd[PIXEL_16x16](recon[0], 16, ctx->src[0], 16);
  const int64_t ssd_chroma = dsp.ssd_chroma_8x8(recon[1], recon[2], ctx->src[1], ctx->src[2]);
  int64_t rate = 0;
  if (inter_counts_bits(ctx)) {
    const int type = ctx->cache->mb_type;
    rate = type == kMbPSkip || type == kMbBSkip ? skip_rate(ctx) : rate_of(ctx, bits);
  }
  return weighed_cost(ctx, ssd_luma, ssd_chroma, rate);
}

int32_t inter_pskip_rd_cost(const EncInter *ctx, int64_t ssd_luma, int64_t ssd_chroma) {
  return weighed_cost(ctx, ssd_luma, ssd_chroma, skip_rate(ctx));
}

void inter_take_decision(EncInter *ctx, MbDecision *decision, int32_t cost) {
  take_luma_decision(ctx, decision, cost);
  swap_buffer_swap_best_decided(ctx->swap);
}

void inter_take_best_inter(EncInter *ctx, int32_t cost) {
  const MbCache *c = ctx->cache;
  ctx->best_inter_cost = cost;
  ctx->best_inter_type = c->mb_type;
  ctx->best_inter_part = c->partition;
  ctx->chroma_saved = {c->cbp_chroma, {c->nz_mask[1], c->nz_mask[2]}, ctx->resid_bits};
  std::swap(ctx->pred_buf_luma[0], ctx->pred_buf_luma[1]);
  std::swap(ctx->pred_buf_chroma[0], ctx->pred_buf_chroma[1]);
}

void inter_sub8x8_set_mvs(EncInter *ctx, int block, int sub_type) {
  MbCache *c = ctx->cache;
  const int x4 = 2 * (block & 1), y4 = 2 * (block >> 1);
  switch (sub_type) {
    case kSub4x4:
      for (int j = 0; j < 4; j++) inter_fill_mvs(c, x4 + (j & 1), y4 + (j >> 1), 1, 1, ctx->sub4x4[block][j].mv);
      break;
    case kSub8x4:
      for (int j = 0; j < 2; j++) inter_fill_mvs(c, x4, y4 + j, 2, 1, ctx->sub8x4[block][j].mv);
      break;
    case kSub4x8:
      for (int j = 0; j < 2; j++) inter_fill_mvs(c, x4 + j, y4, 1, 2, ctx->sub4x8[block][j].mv);
      break;
    default:
      inter_fill_mvs(c, x4, y4, 2, 2, ctx->best8x8[block].mv);
      break;
  }
}

void inter_restore_best(EncInter *ctx) {
  MbCache *c = ctx->cache;
  if (c->mb_type == kMbP8x8) {
    for (int b = 0; b < 4; b++) {
      inter_fill_refs(c, 2 * (b & 1), 2 * (b >> 1), 2, 2, ctx->best8x8[b].ref);
      inter_sub8x8_set_mvs(ctx, b, c->sub_type[b]);
    }
  } else if (c->mb_type == kMbP16x16) {
    if (c->partition == kPart16x8) {
      fill_partition(c, 0, 0, 4, 2, ctx->best16x8[0]);
      fill_partition(c, 0, 2, 4, 2, ctx->best16x8[1]);
    } else if (c->partition == kPart8x16) {
      fill_partition(c, 0, 0, 2, 4, ctx->best8x16[0]);
      fill_partition(c, 2, 0, 2, 4, ctx->best8x16[1]);
    } else {
      fill_partition(c, 0, 0, 4, 4, ctx->best16x16);
    }
  }
}

void inter_rd_decide(EncInter *ctx, MbDecision *decision) {
  const EncToolConfig *cfg = ctx->cfg;
  MbCache *c = ctx->cache;
  SwapBuffer *swap = ctx->swap;
  auto keep_decision = [&] {
    c->mb_type = decision->mb_type;
    c->partition = decision->partition;
    std::copy(decision->sub_type, decision->sub_type + 4, c->sub_type);
    inter_restore_best(ctx);
  };
  // Only a candidate of this macroblock can be refined.
  const bool any_coded = (decision->nz_mask[0] & kOwnBlockCodes) != 0;
  if (ctx->best_inter_type == kMbNone || cfg->SkipTrans8x8 == 2 || (cfg->SkipTrans8x8 && !any_coded) ||
      (cfg->SkipTrans8x8Screen && ctx->best_inter_type == kMbP8x8)) {
    keep_decision();
    return;
  }
  c->mb_type = ctx->best_inter_type;
  c->partition = ctx->best_inter_part;
  if (cfg->Rdo8x8Shortcut) return;
  if (!cfg->Transform8x8 || !ctx->pps->transform_8x8_mode_flag) {
    keep_decision();
    return;
  }
  // Sub-shapes forced back to 8x8 code other vectors than the best inter
  // prediction was built from: such a candidate is predicted and its chroma
  // coded again.
  bool forced = false;
  if (c->mb_type == kMbP8x8) {
    for (uint8_t &sub : c->sub_type) {
      forced |= sub != kSub8x8;
      sub = kSub8x8;
    }
  } else if (c->mb_type != kMbP16x16) {
    inter_restore_best(ctx);
    return;
  }
  c->transform_8x8 = 1;
  inter_restore_best(ctx);
  // The decided chroma serves only when it is the best inter candidate's.
  const bool intra_decision = decision->mb_type < kMbP16x16;
  const bool reuse = cfg->SkipSub8x8 && !forced && (intra_decision || inter_best_is_decided(ctx, decision));
  ctx->chroma_kept = !reuse;
  if (!ctx->simple_rdo && intra_decision && c->mb_type == kMbP8x8) swap_buffer_swap_candidate_best(swap);

  uint8_t *recon[3];
  int16_t *levels[3];
  inter_candidate_areas(ctx, recon, levels);
  if (reuse) {
    const int selector = intra_decision ? swap->chroma_candidate : swap->chroma_decided;
    uint8_t *pair = swap_buffer_chroma_pair(swap, selector);
    int16_t *chroma_levels = swap_buffer_chroma_levels(swap, ctx->partition_tree, selector);
    for (int p = 1; p < 3; p++) {
      recon[p] = pair + 64 * (p - 1);
      levels[p] = chroma_levels + kChromaPlaneLevels * (p - 1);
    }
  }
  const int which = reuse ? 0 : 1;
  uint8_t *pred[3] = {ctx->pred_buf_luma[which], ctx->pred_buf_chroma[which], ctx->pred_buf_chroma[which] + 64};
  if (!reuse) inter_predict(ctx, pred);

  const bool trellis = trellis_in_analysis(ctx->cfg->Trellis);
  if (trellis) start_count(ctx);
  inter_encode_luma_8x8(ctx, pred[0], recon[0], levels[0], trellis, nullptr);

  c->cbp_chroma = ctx->chroma_saved.cbp_chroma;
  c->nz_mask[1] = ctx->chroma_saved.nz_mask[0];
  c->nz_mask[2] = ctx->chroma_saved.nz_mask[1];
  if (!reuse) inter_chroma_encode(ctx, decision, recon, pred, levels);

  int bits = 0;
  if (inter_is_skip(ctx) && !cfg->NoSkipPromotion) {
    c->mb_type = kMbPSkip;
    ctx->skip_promoted = true;
  } else if (inter_counts_bits(ctx)) {
    bits = inter_mb_bits(ctx) + (reuse ? ctx->chroma_saved.resid_bits : 0);
  }
  const int32_t j = inter_rd_cost(ctx, recon, bits);
  if (decision->cost < j) {
    c->transform_8x8 = 0;
    const bool decided_sub8x8 =
        std::any_of(decision->sub_type, decision->sub_type + 4, [](uint8_t s) { return s != kSub8x8; });
    if (c->mb_type == kMbP8x8 && decided_sub8x8) {
      std::copy(decision->sub_type, decision->sub_type + 4, c->sub_type);
      inter_restore_best(ctx);
    }
    return;
  }
  // A kept chroma moves to the decided pair if it is not there yet.
  if (reuse && intra_decision) std::swap(swap->chroma_candidate, swap->chroma_decided);
  take_luma_decision(ctx, decision, j);
  if (!reuse) swap_buffer_swap_best_decided(swap);
}

namespace {

// Each block's sub-shape chosen by rate-distortion.
void rd_p8x8_by_block(EncInter *ctx, MbDecision *decision) {
  if (ctx->p8x8_cost >= kCostMax) return;
  const DspFunctions &dsp = g_dsp;
  const EncToolConfig *cfg = ctx->cfg;
  MbCache *c = ctx->cache;
  cache_p8x8(ctx);
  c->cbp_luma = 0;
  for (int p = 0; p < 3; p++) c->nz_mask[p] &= ~kOwnCodes;
  start_count(ctx);
  uint8_t *recon[3];
  int16_t *levels[3];
  inter_candidate_areas(ctx, recon, levels);

  // Sub-shapes that would take the macroblock past its vector budget are
  // not offered.
  int spare_vectors = ctx->mv_limit - 4;
  for (int b = 0; b < 4; b++) {
    const int32_t costs[4] = {ctx->cost4x4[b], ctx->cost8x4[b], ctx->cost4x8[b], ctx->best8x8[b].cost};
    const int32_t lowest = *std::min_element(costs, costs + 4);
    const int64_t threshold = cfg->EarlyTerminate ? (int64_t{cfg->OptSub8x8Thresh} * lowest) >> 2 : kCostMax;
    uint64_t best = uint64_t{0x7fffffff} << 32 | 0xffffffffu;
    int winner = kSub8x8, last = -1, won_set = 1;  // no winner yet: set 0 is free
    BlockCoding coded[2] = {};                       // what each buffer set holds
    for (int n = kSub4x4; n <= kSub8x8; n++) {
      // Only shapes searched for this macroblock.
      if (n != kSub8x8 && (costs[n] >= kCostMax || costs[n] > threshold || kExtraVectors[n] > spare_vectors))
        continue;
      const bool no_cost = n == kSub8x8 && cfg->SkipP8x8RDO && threshold == costs[kSub8x8];
      c->sub_type[b] = static_cast<uint8_t>(n);
      clear_block_codes(c, b);
      inter_sub8x8_set_mvs(ctx, b, n);
      last = n;
      // A set that holds this coding serves as it is; else the free set
      // takes it.
      const std::array<MotionVector, 4> cells = cell_vectors(c, b);
      auto holds = [&](int set) {
        return coded[set].valid && (coded[set].measured || no_cost) && coded[set].cells == cells;
      };
      int set = holds(won_set) ? won_set : won_set ^ 1;
      if (!holds(set)) {
        if (trellis_in_analysis(ctx->cfg->Trellis)) start_count(ctx);
        coded[set] = code_8x8_block(ctx, b, ctx->part_set[set], !no_cost);
      }
      set_block_codes(c, b, coded[set].codes);
      const uint64_t cost = no_cost ? 0 : block_cost(ctx, b, coded[set]);
      if (cost < best) {
        best = cost;
        winner = n;
        won_set = set;
      }
    }
    if (last != winner) {
      c->sub_type[b] = static_cast<uint8_t>(winner);
      set_block_codes(c, b, coded[won_set].codes);
      inter_sub8x8_set_mvs(ctx, b, winner);
    }
    spare_vectors -= kExtraVectors[winner];

    const SetPlanes s = set_planes(ctx->part_set[won_set]);
    const int lo = luma_block_offset(b), co = chroma_block_offset(b);
    dsp.copy[PIXEL_8x8](recon[0] + lo, 16, s.recon[0], 8);
    dsp.copy[PIXEL_8x8](ctx->pred_buf_luma[1] + lo, 16, s.pred[0], 8);
    std::memcpy(levels[0] + 64 * b, s.levels[0], 64 * sizeof(int16_t));
    for (int p = 1; p < 3; p++) {
      dsp.copy[PIXEL_4x4](ctx->pred_buf_chroma[1] + 64 * (p - 1) + co, 8, s.pred[p], 4);
      std::memcpy(levels[p] + 4 + 16 * b, s.levels[p], 16 * sizeof(int16_t));
    }
  }
  c->cbp_chroma = 0;
  rd_chroma_dc(ctx, recon, levels);
  offer_p8x8(ctx, decision, recon, inter_counts_bits(ctx) ? inter_mb_bits(ctx) : 0);
}

// Four 8x8 blocks.
void rd_p8x8_whole_blocks(EncInter *ctx, MbDecision *decision) {
  if (ctx->p8x8_cost >= kCostMax) return;
  MbCache *c = ctx->cache;
  cache_p8x8(ctx);
  std::fill(c->sub_type, c->sub_type + 4, uint8_t{kSub8x8});
  inter_restore_best(ctx);
  uint8_t *recon[3];
  int16_t *levels[3];
  inter_candidate_areas(ctx, recon, levels);
  inter_encode(ctx, decision, recon, levels);
  offer_p8x8(ctx, decision, recon, inter_counts_bits(ctx) ? inter_mb_bits(ctx) : 0);
}

}  // namespace

void inter_rd_p8x8(EncInter *ctx, MbDecision *decision) {
  (ctx->cfg->Direct8x8RDO ? rd_p8x8_whole_blocks : rd_p8x8_by_block)(ctx, decision);
}

void inter_rd_p8x8_as_best_inter(EncInter *ctx, MbDecision *decision) {
  ctx->best_inter_cost = kCostMax;
  inter_rd_p8x8(ctx, decision);
}

void inter_rd_16x16(EncInter *ctx, MbDecision *decision) {
  MbCache *c = ctx->cache;
  c->mb_type = kMbP16x16;
  c->partition = kPart16x16;
  inter_restore_best(ctx);
  uint8_t *recon[3];
  int16_t *levels[3];
  inter_candidate_areas(ctx, recon, levels);
  inter_encode(ctx, decision, recon, levels);

  int bits = 0;
  if (inter_is_skip(ctx))
    c->mb_type = kMbPSkip;
  else if (inter_counts_bits(ctx))
    bits = inter_mb_bits(ctx);
  if (ctx->cfg->PskipRdCheck) {
    // Taken without comparing costs: the decision's cost stays.
    inter_take_decision(ctx, decision, decision->cost);
    inter_take_best_inter(ctx, ctx->best_inter_cost);
    return;
  }
  const int32_t j = inter_rd_cost(ctx, recon, bits);
  if (j < decision->cost) {
    inter_take_decision(ctx, decision, j);
    inter_take_best_inter(ctx, j);
  }
}

void inter_final_decide(EncInter *ctx, MbDecision *decision) {
  MbCache *c = ctx->cache;
  if (ctx->skip_promoted) {
    decision->mb_type = ctx->best_inter_type;
    decision->partition = ctx->best_inter_part;
  }
  cabac_cost_start(ctx->cabac_cost, ctx->writer_states);
  const int type = decision->mb_type, part = decision->partition;
  const bool p16 = type == kMbP16x16, p8 = type == kMbP8x8 && part == kPart8x8;
  if (!p16 && !p8) return;
  c->mb_type = decision->mb_type;
  c->partition = decision->partition;
  std::copy(decision->sub_type, decision->sub_type + 4, c->sub_type);
  inter_restore_best(ctx);
  if (c->transform_8x8) {
    inter_encode_final_8x8(ctx, decision);
    return;
  }
  inter_encode_final_trellis(ctx, decision);
  if (p16 && part == kPart16x16 && inter_is_skip(ctx)) c->mb_type = kMbPSkip;
  decision->mb_type = c->mb_type;
  decision->cbp_luma = static_cast<int32_t>(c->cbp_luma);
  decision->cbp_chroma = c->cbp_chroma;
  for (int p = 0; p < 3; p++) decision->nz_mask[p] = c->nz_mask[p];
}

void inter_restore_decision(EncInter *ctx, const MbDecision &decision) {
  MbCache *c = ctx->cache;
  if (decision.mb_type == kMbPSkip) {
    inter_fill_refs(c, 0, 0, 4, 4, 0);
    inter_fill_mvs(c, 0, 0, 4, 4, ctx->pskip_mv);
  } else {
    inter_restore_best(ctx);
  }
}

int inter_mv_count(const MbDecision &decision) {
  switch (decision.mb_type) {
    case kMbP16x16:
      return decision.partition == kPart16x16 ? 1 : 2;
    case kMbPSkip:
      return 1;
    case kMbP8x8: {
      int count = 4;
      for (uint8_t sub : decision.sub_type) count += kExtraVectors[sub];
      return count;
    }
    default:
      return 0;
  }
}

}  // namespace oriel_ns
