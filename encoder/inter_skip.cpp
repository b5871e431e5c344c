// A P-skip macroblock codes nothing and predicts with the skip vector on
// reference 0; the tests here decide whether nothing worth coding would
// remain of it.
#include "inter_skip.h"

#include <algorithm>

#include "common/dsp.h"
#include "common/quant_tables.h"
#include "frame.h"
#include "inter_encode.h"
#include "inter_rd.h"
#include "lowres.h"
#include "mb_context.h"
#include "me_qpel.h"
#include "tool_config.h"

namespace oriel_ns {
namespace {

// Neighbour entries of a mask (row 0 and column 0 of the grid).
constexpr uint64_t kNeighbourCodes = uint64_t{0x30030} << 32 | 0x3003fff;

// The skip prediction: luma in the reference plane or in the candidate
// luma half, chroma in place or in the candidate chroma pair.
struct SkipPrediction {
  const uint8_t *plane[3];
  int stride[3];
  bool chroma_in_place;
};

uint8_t *candidate_luma(EncInter *ctx) { return swap_buffer_luma_recon(ctx->swap, ctx->swap->luma_candidate); }
uint8_t *candidate_chroma(EncInter *ctx, int plane) {
  return swap_buffer_chroma_pair(ctx->swap, ctx->swap->chroma_best) + 64 * (plane - 1);
}

void predict_luma(EncInter *ctx, SkipPrediction *p) {
  MbCache *c = ctx->cache;
  c->mb_type = kMbP16x16;
  c->partition = kPart16x16;
  const uint8_t *planes[4];
  inter_ref_luma_planes(ctx, 0, ctx->luma_offset, planes);
  p->stride[0] = 16;
  p->plane[0] = qpel_ref_get(&p->stride[0], candidate_luma(ctx), planes, ctx->luma_stride,
                             inter_mc_vector(ctx, ctx->pskip_mv), PIXEL_16x16);
}

// Chroma in place, or interpolated into the pair (Cb, then Cr 64 bytes on).
void predict_chroma_into(EncInter *ctx, SkipPrediction *p, uint8_t *pair) {
  const MotionVector v = inter_mc_vector(ctx, ctx->pskip_mv);
  const int frac = (v.x & 7) + 8 * (v.y & 7);
  const ComFdec *r = inter_ref(ctx, 0);
  const ptrdiff_t offset = ctx->chroma_offset + ptrdiff_t(v.y >> 3) * ctx->chroma_stride + (v.x >> 3);
  p->chroma_in_place = frac == 0;
  for (int c = 1; c < 3; c++) {
    const uint8_t *src = r->plane[c]->origin + offset;
    if (p->chroma_in_place) {
      p->plane[c] = src;
      p->stride[c] = ctx->chroma_stride;
    } else {
      uint8_t *dst = pair + 64 * (c - 1);
      g_dsp.mc_chroma_8x8_packed(dst, src, ctx->chroma_stride, frac);
      p->plane[c] = dst;
      p->stride[c] = 8;
    }
  }
}

void predict_chroma(EncInter *ctx, SkipPrediction *p) { predict_chroma_into(ctx, p, candidate_chroma(ctx, 1)); }

int chroma_sad(const EncInter *ctx, const SkipPrediction &p) {
  return g_dsp.sad[PIXEL_8x8](ctx->src[1], 8, p.plane[1], p.stride[1]) +
         g_dsp.sad[PIXEL_8x8](ctx->src[2], 8, p.plane[2], p.stride[2]);
}

// The chroma part of the P-skip SAD that the static probe's luma left out,
// its prediction formed in pair where it is not read in place.
void add_deferred_chroma_sad(EncInter *ctx, SkipPrediction *p, uint8_t *pair) {
  predict_chroma_into(ctx, p, pair);
  ctx->pskip_sad += chroma_sad(ctx, *p);
  ctx->pskip_sad_luma_only = false;
}

// Fails as soon as the decimation score of the coded luma blocks reaches d.
bool luma_residual_small(const EncInter *ctx, const SkipPrediction &p, int q, int d) {
  const DspFunctions &dsp = g_dsp;
  q = std::clamp(q, 0, 51);
  int score = 0;
  for (int b = 0; b < 4; b++) {
    const int x = 8 * (b & 1), y = 8 * (b >> 1);
    alignas(64) int16_t coefs[4][16];
    dsp.dct4x4_sub_8x8(&coefs[0][0], ctx->src[0] + 16 * y + x, 16, p.plane[0] + y * p.stride[0] + x, p.stride[0]);
    const int mask = dsp.quant_4x4x4(&coefs[0][0], quant4_mf[kInterLumaList][q], quant4_bias[kInterLumaList][q]);
    for (int i = 0; i < 4; i++) {
      if (!((mask >> i) & 1)) continue;
      alignas(16) int16_t levels[16];
      dsp.zigzag_scan_4x4(levels, coefs[i]);
      score += dsp.decimate_score16(levels);
      if (score >= d) return false;
    }
  }
  return true;
}

bool chroma_residual_small(const EncInter *ctx, const SkipPrediction &p) {
  const DspFunctions &dsp = g_dsp;
  const int q = ctx->chroma_qp;
  const int t = (lambda2_table[q] + 32) >> 6;
  for (int c = 1; c < 3; c++) {
    const int s = dsp.ssd[PIXEL_8x8](ctx->src[c], 8, p.plane[c], p.stride[c]);
    if (s < t) continue;
    alignas(64) int16_t coefs[4][16];
    dsp.dct4x4_sub_8x8(&coefs[0][0], ctx->src[c], 8, p.plane[c], p.stride[c]);
    const int c0 = coefs[0][0], c1 = coefs[1][0], c2 = coefs[2][0], c3 = coefs[3][0];
    alignas(16) int16_t dc[4] = {int16_t(c0 + c1 + c2 + c3), int16_t(c0 + c1 - c2 - c3), int16_t(c0 - c1 + c2 - c3),
                                 int16_t(c0 - c1 - c2 + c3)};
    for (int b = 0; b < 4; b++) coefs[b][0] = 0;
    if (dsp.quant_2x2_dc(dc, quant4_mf[kInterChromaList][q][0] >> 1, 2 * quant4_bias[kInterChromaList][q][0]))
      return false;
    if (s < 4 * t) continue;
    const int mask = dsp.quant_4x4x4(&coefs[0][0], quant4_mf[kInterChromaList][q], quant4_bias[kInterChromaList][q]);
    int score = 0;
    for (int b = 0; b < 4; b++) {
      if (!((mask >> b) & 1)) continue;
      alignas(16) int16_t levels[16];
      dsp.zigzag_scan_4x4(levels, coefs[b]);
      score += dsp.decimate_score15(levels);
    }
    if (score > 6) return false;
  }
  return true;
}

// Plane c of the skip's prediction lies at `at` in reference 0: the
// reconstruction is copied from there when the decision ends, not into the
// candidate areas now.
void keep_in_place(EncInter *ctx, int c, const uint8_t *at, int stride) {
  ctx->swap->skip_in_place[c] = at;
  ctx->swap->skip_in_place_stride[c] = stride;
}

// The prediction as the skip's reconstruction: what was read in place stays
// there, the rest was formed in the candidate areas.
int skip_keep(EncInter *ctx, const SkipPrediction &p) {
  if (p.plane[0] != candidate_luma(ctx)) keep_in_place(ctx, 0, p.plane[0], p.stride[0]);
  if (p.chroma_in_place)
    for (int c = 1; c < 3; c++) keep_in_place(ctx, c, p.plane[c], p.stride[c]);
  return 1;
}

// Reference 0's chroma at the macroblock's own position as the skip's
// chroma, for the zero-motion shortcuts.
void keep_colocated_chroma(EncInter *ctx) {
  const ComFdec *r = inter_ref(ctx, 0);
  for (int c = 1; c < 3; c++) keep_in_place(ctx, c, r->plane[c]->origin + ctx->chroma_offset, ctx->chroma_stride);
}

int colocated_chroma_sad(EncInter *ctx) {
  const ComFdec *r = inter_ref(ctx, 0);
  return g_dsp.sad_chroma_8x8(ctx->src[1], ctx->src[2], r->plane[1]->origin + ctx->chroma_offset,
                              r->plane[2]->origin + ctx->chroma_offset, ctx->chroma_stride);
}

// The zero-motion shortcut of both tests: lookahead and reference say the
// macroblock stands still.
bool still_by_lookahead(const EncInter *ctx, int threshold) {
  const LowresMbCosts &l = ctx->lowres;
  // A cost of 0 shows a still macroblock only where it was measured: a change
  // confined to a row the lookahead left out (a line of typed text) would
  // never be coded.
  return threshold != 0 && ctx->pskip_mv == MotionVector(0, 0) && l.known && l.measured &&
         ctx->input_frame->lowres->avg_inter_cost < threshold && l.inter_cost == 0 &&
         inter_ref(ctx, 0)->mb_type[ctx->mb_index] > kMbIPcm;
}

// With SkipShift, a chroma change at the position says the shortcut must
// not be taken.
bool chroma_moves(EncInter *ctx) {
  return ctx->pskip_chroma_sad >= ((lambda2_table[ctx->chroma_qp] + 32) >> ctx->cfg->SkipShift);
}

// Lambda halves every three QPs: until the QP has fallen that far, a
// residual priced dearer than its bits is priced so again.
constexpr int kPricedQpFall = 3;

// P skip again where the picture before priced it cheaper than coding: its
// skip is no worse (the SAD has not grown) and the QP has not fallen far
// enough for coding to pay now, so a full analysis would only repeat that
// choice (on a still picture, at every picture as the rate control lowers
// the QP). Only where skips are priced so (NoSkipPromotion): a reference
// coded before a re-tune keeps its prices. One frame thread only: on frame
// threads, under load, a document scrolled by jumps overran its rate with it.
bool skip_priced_again(EncInter *ctx) {
  if (!ctx->cfg->NoSkipPromotion || ctx->param->frame_threads > 1) return false;
  const ComFdec *r0 = inter_ref(ctx, 0);
  const int priced = r0->mb_priced_qp[ctx->mb_index];
  if (priced == kNotPriced || ctx->qp + kPricedQpFall <= priced) return false;
  SkipPrediction p;
  predict_luma(ctx, &p);
  predict_chroma(ctx, &p);
  const int sad = g_dsp.sad[PIXEL_16x16](ctx->src[0], 16, p.plane[0], p.stride[0]) + chroma_sad(ctx, p);
  if (sad > r0->mb_skip_sad[ctx->mb_index]) return false;
  ctx->pskip_sad = sad;
  ctx->priced_qp = static_cast<uint8_t>(priced);
  return skip_keep(ctx, p);
}

}  // namespace

bool inter_pskip_usable(const EncInter *ctx) {
  const MotionVector v = ctx->pskip_mv;
  if (v.y > ctx->thread_max_y && ctx->mv_max.y == ctx->thread_max_y) return false;
  return inter_ref(ctx, 0)->hpel_valid || ((v.x | v.y) & 3) == 0;
}

void inter_skip_sad_predict(EncInter *ctx) {
  const MbCache *c = ctx->cache;
  const int8_t *ref = c->ref_cache[0];
  const int8_t ra = ref[grid8(1, 0)], rb = ref[grid8(0, 1)], rc = ref[grid8(0, 5)];
  const int a = c->class_left == kMbPSkip ? c->skip_sad_left : 0;
  const int b = c->class_top == kMbPSkip ? c->skip_sad_top : 0;
  int cv = c->class_topright == kMbPSkip ? c->skip_sad_topright : 0;
  if (rc == kRefAbsent) cv = c->class_topleft == kMbPSkip ? c->skip_sad_topleft : 0;
  if (rb == kRefAbsent && rc == kRefAbsent && ra != kRefAbsent) {
    ctx->pskip_sad_pred = a;
    return;
  }
  const int m = 2 * (ra == 0 && c->class_left == kMbPSkip) + 4 * (rb == 0 && c->class_top == kMbPSkip) +
                16 * (rc == 0 && c->class_topright == kMbPSkip);
  ctx->pskip_sad_pred = m == 2 ? a : m == 4 ? b : m == 16 ? cv : std::max(std::min(a, b), std::min(std::max(a, b), cv));
}

int inter_pskip_probe_static(EncInter *ctx) {
  const EncToolConfig *cfg = ctx->cfg;
  SkipPrediction p;
  predict_luma(ctx, &p);
  const int luma_sad = g_dsp.sad[PIXEL_16x16](ctx->src[0], 16, p.plane[0], p.stride[0]);
  inter_skip_sad_predict(ctx);
  const int pred = ctx->pskip_sad_pred;
  const int background = (pred >> 2) * cfg->BgdSkipScale + ((pred * cfg->BgdSkipThr) >> 3);
  const ComFdec *r0 = inter_ref(ctx, 0);
  const int q = r0->mb_skip_sad[ctx->mb_index];
  const bool skipped_before = r0->mb_type[ctx->mb_index] == kMbPSkip;
  const int as_before = (q >> 6) * cfg->BgdSkipScale + ((q * cfg->BgdSkipThr) >> 3);
  // The chroma SAD only adds to the luma's: when the luma alone fails both
  // background tests, the chroma is measured only if it is needed after all.
  ctx->pskip_sad_luma_only = luma_sad != 0 && luma_sad >= background && !(skipped_before && luma_sad < as_before);
  ctx->pskip_sad = luma_sad;
  if (!ctx->pskip_sad_luma_only) {
    predict_chroma(ctx, &p);
    const int sad = ctx->pskip_sad += chroma_sad(ctx, p);
    if (sad == 0 || sad < background) return skip_keep(ctx, p);
    if (skipped_before && sad < as_before) return skip_keep(ctx, p);
  }

  int d = cfg->HighQpDecimate && ctx->qp >= 31 ? 4 : cfg->DecimateThresh;
  if (cfg->DeciSkipQpThres) d = ctx->qp >= cfg->DeciSkipQpThres ? cfg->DecimateThresh - 1 : cfg->DecimateThresh;
  if (!luma_residual_small(ctx, p, ctx->qp, d)) return 0;
  if (ctx->pskip_sad_luma_only) add_deferred_chroma_sad(ctx, &p, candidate_chroma(ctx, 1));
  if (!cfg->BgdSkipCheck && !chroma_residual_small(ctx, p)) return 0;
  return skip_keep(ctx, p);
}

int inter_pskip_sad_final(EncInter *ctx, bool skipped) {
  if (!skipped) return 0;
  if (ctx->pskip_sad_luma_only) {
    // Into a pair of its own: the decided reconstruction may lie in any area.
    alignas(64) uint8_t pair[2 * 64];
    SkipPrediction p;
    add_deferred_chroma_sad(ctx, &p, pair);
  }
  return ctx->pskip_sad;
}

int inter_pskip_probe(EncInter *ctx) {
  const EncToolConfig *cfg = ctx->cfg;
  if (cfg->ScreenStaticMode && ctx->input_frame->static_content) return 0;
  SkipPrediction p;
  predict_luma(ctx, &p);
  const int d = cfg->DeciSkipQpThres && ctx->qp >= cfg->DeciSkipQpThres ? cfg->DecimateThresh - 1 : cfg->DecimateThresh;
  if (still_by_lookahead(ctx, cfg->OptPskip2Screen)) {
    bool go_on = false;
    if (cfg->SkipShift) {
      if (ctx->pskip_chroma_sad == kCostMax) ctx->pskip_chroma_sad = colocated_chroma_sad(ctx);
      go_on = chroma_moves(ctx) && (cfg->OptPskip2RefCheck == 0 || ctx->nb_stats[1] < 4);
    }
    if (!go_on) {
      if (p.plane[0] != candidate_luma(ctx)) keep_in_place(ctx, 0, p.plane[0], p.stride[0]);
      keep_colocated_chroma(ctx);
      return 1;
    }
  }
  int o = cfg->SpareSwitch && ctx->qp >= 34 ? -2 : 0;
  if (cfg->SpareSwitch && ctx->nb_stats[0] != 0 && ctx->qp > 33) o--;
  if (!luma_residual_small(ctx, p, ctx->qp + o, d)) return 0;
  predict_chroma(ctx, &p);
  if (!chroma_residual_small(ctx, p)) return 0;
  return skip_keep(ctx, p);
}

void inter_pskip_commit(EncInter *ctx, MbDecision *decision) {
  MbCache *c = ctx->cache;
  const DspFunctions &dsp = g_dsp;
  dsp.cache_fill_4x4(reinterpret_cast<int32_t *>(&c->mv_cache[0][grid8(1, 1)]), int32_t(ctx->pskip_mv.word()));
  inter_fill_refs(c, 0, 0, 4, 4, 0);
  c->mb_type = kMbPSkip;
  c->partition = kPart16x16;
  decision->cbp_luma = decision->cbp_chroma = 0;
  decision->mb_type = kMbPSkip;
  decision->partition = kPart16x16;
  for (int p = 0; p < 3; p++) decision->nz_mask[p] = c->nz_mask[p] & kNeighbourCodes;
  ctx->swap->luma_candidate ^= 1;
  swap_buffer_swap_best_decided(ctx->swap);
}

bool inter_fast_pskip(EncInter *ctx, MbDecision *decision) {
  const EncToolConfig *cfg = ctx->cfg;
  if (cfg->ScreenStaticMode && ctx->input_frame->static_content) return false;
  if (!inter_pskip_usable(ctx)) return false;
  if (skip_priced_again(ctx)) {
    inter_pskip_commit(ctx, decision);
    return true;
  }
  if (ctx->nb_stats[1] != 0 && still_by_lookahead(ctx, cfg->OptFastPskip2Screen)) {
    MbCache *c = ctx->cache;
    c->mb_type = kMbP16x16;
    c->partition = kPart16x16;
    bool go_on = false;
    if (cfg->SkipShift) {
      ctx->pskip_chroma_sad = colocated_chroma_sad(ctx);
      go_on = chroma_moves(ctx) && ctx->nb_stats[1] < 4;
    }
    if (!go_on) {
      keep_in_place(ctx, 0, inter_ref(ctx, 0)->luma->origin + ctx->luma_offset, ctx->luma_stride);
      keep_colocated_chroma(ctx);
      inter_pskip_commit(ctx, decision);
      return true;
    }
  }
  if (ctx->nb_stats[3]) {
    ctx->fast_pskip_done = true;
    const ComLowres *lowres = ctx->input_frame->lowres;
    const bool moving = cfg->FastPskip3 == 0 || (lowres && lowres->moving_fraction > 0.2f);
    if ((moving ? inter_pskip_probe(ctx) : inter_pskip_probe_static(ctx)) == 1) {
      inter_pskip_commit(ctx, decision);
      return true;
    }
  }
  return false;
}

bool inter_pskip_by_rate(EncInter *ctx, MbDecision *decision, int32_t coded_cost) {
  if (!inter_pskip_usable(ctx)) return false;
  SkipPrediction p;
  predict_luma(ctx, &p);
  predict_chroma(ctx, &p);
  const DspFunctions &dsp = g_dsp;
  const int32_t cost = inter_pskip_rd_cost(ctx, dsp.ssd[PIXEL_16x16](ctx->src[0], 16, p.plane[0], p.stride[0]),
                                           dsp.ssd[PIXEL_8x8](ctx->src[1], 8, p.plane[1], p.stride[1]) +
                                               dsp.ssd[PIXEL_8x8](ctx->src[2], 8, p.plane[2], p.stride[2]));
  if (cost >= coded_cost) return false;
  ctx->pskip_sad = dsp.sad[PIXEL_16x16](ctx->src[0], 16, p.plane[0], p.stride[0]) + chroma_sad(ctx, p);
  ctx->pskip_sad_luma_only = false;
  skip_keep(ctx, p);
  inter_pskip_commit(ctx, decision);
  decision->cost = cost;
  return true;
}

bool inter_skip8x8_decide(EncInter *ctx) {
  const EncToolConfig *cfg = ctx->cfg;
  const int a = cfg->IntraRdoShortcut ? inter_mb_activity(ctx) : 0;
  const int b = cfg->FastIntraCheck ? inter_8x8_activity(ctx) : 0;
  const int c = ctx->best16x16.cost;
  const uint8_t *nb = ctx->nb_stats;
  const MbCache *cache = ctx->cache;
  const LowresMbCosts &l = ctx->lowres;
  if (a < cfg->SkipP8x8Mad) return true;
  if (cfg->SkipP8x8ByLookahead && nb[2] == 0 && l.known && l.intra_cost < (l.inter_cost >> cfg->SkipP8x8Offset))
    return true;
  if (cfg->Skip8x8ThresCost2 && nb[1] >= cfg->Skip8x8ThresSkipnum && c < cfg->Skip8x8ThresCost2) return true;
  if (cfg->SkipP8x8ByIntranum && nb[0] == 4) return true;
  if (cfg->Skip8x8ThresCost3 && cache->partition_left == kPart16x16 && cache->partition_top == kPart16x16 &&
      c <= cfg->Skip8x8ThresCost3)
    return true;
  if (cfg->Skip8x8MeanMad1 && b < cfg->Skip8x8MeanMad1 && a < cfg->Skip8x8MeanMad2) return true;
  return cfg->Skip8x8ThresMad && a < cfg->Skip8x8ThresMad && c < cfg->Skip8x8ThresCost;
}

bool inter_try_intra_decide(EncInter *ctx) {
  const EncToolConfig *cfg = ctx->cfg;
  if (!(ctx->mb_category == 0 && cfg->SkipIntraInterFrames)) return true;
  const LowresMbCosts &l = ctx->lowres;
  if (!l.known) return true;
  const int a = l.intra_cost, b = l.inter_cost;
  bool r;
  if (cfg->SkipIntraInterLambda == 0) {
    const int f = std::clamp((cfg->LambdaTableQ7[ctx->qp] * 200) >> 10, 3, 100);
    r = double(a) < double(b) * f;
  } else {
    r = b != 0;
  }
  if (cfg->SkipIntraInterScreen2 && b > 0) {
    const int a2 = ctx->nb_stats[0] == 0 ? a >> cfg->SkipIntraScreen2 : a >> 2;
    if (b < a2) return false;
  }
  return r;
}

}  // namespace oriel_ns
