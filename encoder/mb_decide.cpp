// The intra decision compares the analysis costs of the three luma kinds
// (Intra 4x4 only when strictly below both others, Intra 8x8 when strictly
// below Intra 16x16) and keeps the chosen coding, or, with rate-distortion
// decisions, keeps the kind the searches priced lowest; with Trellis 1 the
// decided kind is coded once more with trellis quantisation. The P decision
// tries P skip and the 16x16 search, then, as the 16x16 result leaves room,
// the 8x8 blocks with their sub-shapes, 16x8 and 8x16, and intra candidates;
// analysis costs choose among them, or every candidate is coded and priced
// by rate and distortion. On the fast 8x8 path the only shapes are 16x16 and
// Intra 16x16, whose neighbours that path loads and stores.
#include "mb_decide.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "bitwriter.h"
#include "cabac.h"
#include "cavlc.h"
#include "frame.h"
#include "inter_context.h"
#include "inter_rd.h"
#include "inter_search.h"
#include "inter_skip.h"
#include "intra.h"
#include "lowres.h"
#include "mb_syntax_cabac.h"
#include "param_sets.h"
#include "slice.h"
#include "tool_config.h"

namespace oriel_ns {
namespace {

void decision_reset(MbDecision *d) {
  *d = MbDecision{};
  d->cost = kCostMax;
  d->mb_type = kMbNone;
  d->partition = kPartNone;
  std::fill(d->sub_type, d->sub_type + 4, kSub8x8);
}

void load_intra(EncMb *mb, const LineBuffer *lb) {
  const IntraMbInputs in{mb->mb_x,        mb->mb_y,        mb->qp,          mb->chroma_qp,
                         mb->lambda,      mb->lambda2,     mb->neighbour_flags, mb->cabac ? mb->cabac->states : nullptr,
                         mb->simple_rdo,  mb->no_bits_rdo, mb->chroma_weight};
  intra_mb_load(mb->intra, in, lb);
}

void decide_intra(EncMb *mb, LineBuffer *lb) {
  EncIntra *intra = mb->intra;
  MbDecision *d = &mb->decision;
  load_intra(mb, lb);
  intra_search_chroma(intra, d);
  intra_search_16x16(intra, d, kCostMax);
  intra_search_4x4(intra, d, kCostMax);
  if (mb->tools->Transform8x8) intra_search_8x8(intra, d, kCostMax);

  if (mb->simple_rdo) {
    const int a = intra->abandon_16x16 ? kCostMax : intra->cost_16x16;
    const int b = intra->abandon_8x8 ? kCostMax : intra->cost_8x8;
    const int c = intra->abandon_4x4 ? kCostMax : intra->cost_4x4;
    const MbTypeCode type = c < std::min(a, b) ? kMbI4x4 : b < a ? kMbI8x8 : kMbI16x16;
    intra_refine(intra, d, type);
  } else {
    // The searches have priced every kind; the chroma they shared is final.
    swap_buffer_swap_best_decided(mb->swap);
  }
  if (mb->tools->Trellis == 1) intra_encode(intra, d);
}

// The fast P load carries no intra modes: the first stored mode and the
// chroma mode of the top and left neighbours are fetched here, absent ones
// marked unavailable.
void load_intra_fast_p(EncMb *mb, LineBuffer *lb) {
  MbCache *c = mb->cache;
  if (mb->neighbour_flags & kNeighbourTop) {
    const MbEdge &e = lb->top[mb->mb_x];
    c->intra_mode_cache[grid6(0, 1)] = e.intra_modes[0];
    c->intra_mode_cache[grid6(3, 5)] = e.chroma_mode;
  } else {
    c->intra_mode_cache[grid6(0, 1)] = kIntraModeAbsent;
  }
  if (mb->neighbour_flags & kNeighbourLeft) {
    const MbEdge &e = lb->left[mb->mb_y];
    c->intra_mode_cache[grid6(1, 0)] = e.intra_modes[0];
    c->intra_mode_cache[grid6(2, 5)] = e.chroma_mode;
  } else {
    c->intra_mode_cache[grid6(1, 0)] = kIntraModeAbsent;
  }
  load_intra(mb, lb);
}

InterMbInputs inter_inputs(const EncMb *mb) {
  return {mb->qp,          mb->chroma_qp,     mb->lambda,        mb->lambda2,    mb->cabac ? mb->cabac->states : nullptr,
          mb->simple_rdo,  mb->no_bits_rdo,   mb->chroma_weight, mb->mb_category};
}

void decide_p_fast(EncMb *mb, LineBuffer *lb) {
  EncInter *inter = mb->inter;
  MbDecision *d = &mb->decision;
  const EncToolConfig *t = mb->tools;
  // The skip vector must be the one a decoder derives before any skip test.
  inter_mb_setup(inter, mb->mb_x, mb->mb_y, mb->qp, mb->chroma_qp);
  if (inter_fast_pskip(inter, d)) return;

  const LowresMbCosts &l = inter->lowres;
  const double f = std::min(100.0, std::max(t->HighResMode ? 1.0 : 3.0, double((t->LambdaTableQ7[mb->qp] * 200) >> 10)));
  int inter_cost = INT_MAX, intra_cost = INT_MAX;
  if (!(t->EarlyIntraSkip && l.known && l.inter_cost > 8 * l.intra_cost)) {
    inter_mb_start(inter, mb->mb_x, mb->mb_y, inter_inputs(mb));
    inter_early_16x16(inter);
    inter_cost = inter->best16x16.cost;
  }
  if (!l.known || l.inter_cost * f > l.intra_cost) {
    load_intra_fast_p(mb, lb);
    intra_search_16x16(mb->intra, d, kCostMax);
    intra_cost = mb->intra->cost_16x16;
  }
  if (intra_cost < inter_cost)
    intra_refine(mb->intra, d, kMbI16x16);
  else
    inter_rd_16x16(inter, d);
}

// Whether the intra 8x8 search is worth running after the 16x16 one (cost
// e), against the best inter cost m and the bound u.
bool intra_8x8_wanted(const EncMb *mb, int e, int m, int u, int activity) {
  const EncToolConfig *t = mb->tools;
  if (!t->Transform8x8 || t->SkipTrans8x8Fast == 1 || (t->SkipI8x8By16x16 && e >= (u + m) >> 1)) return false;
  // The low QPs where the switch drops bits are those of text and still
  // pictures: there intra 8x8 wins on analysis cost over an inter residual
  // that codes in far fewer bits.
  if (t->SkipTrans8x8Fast == 2 && mb_qp_switch_runs(mb) && mb->simple_rdo) return false;
  const int intra_nb = mb->neighbour_stats[0];
  const int cross = mb->input->cross_skip_thresh;
  const int t8 = std::min(8000, std::max(t->SkipPIntra8x8Th, t->LambdaTableQ7[mb->qp] * t->SkipPIntra8x8Scale));
  bool h = true;
  if (t->SkipIntra8x8 && intra_nb > 0)
    h = t->SkipIntra8x8_2 ? (e > 2 * cross && e < m + (m >> 4)) : (e > 256 && e < m + (m >> 3));
  const bool r = !t->SkipIntra8x8_3 && float(m) * t->SkipPIntra8x8Th2 > float(e);
  bool wanted = t->SkipPIntra8x8Th == 0;
  if (!wanted) wanted = intra_nb > 0 ? h : (e > t8 && (t->SkipPIntra8x8Th2 == 0.0f || r));
  return wanted && !(t->MbRdoShortcut && activity < 16);
}

// The 8x8 blocks, their sub-shapes and the two halves, each gated by the
// 16x16 cost m.
void inter_stages(EncMb *mb, MbDecision *d) {
  EncInter *inter = mb->inter;
  const EncToolConfig *t = mb->tools;
  const MbCache *c = mb->cache;
  inter_search_8x8(inter);
  const int m = inter->best16x16.cost;
  int p8x8 = inter->p8x8_cost;
  const bool intra_nb = mb_class_is_intra(c->class_left) || mb_class_is_intra(c->class_top);
  const bool veto = t->SkipSub8x8ThresCost && intra_nb && p8x8 > t->SkipSub8x8ThresCost;
  bool gate = t->Sub8x8ThrScreen ? (p8x8 < (7 * m) >> 3 || (mb->neighbour_stats[2] > 0 && p8x8 < m))
                                 : (mb->neighbour_stats[2] > 0 && p8x8 < (15 * m) >> 4);
  if (t->Sub8x8Thr == 0) gate = p8x8 < m;
  if (!veto && (!t->EarlyTerminate || (!t->SkipSub8x8 && gate))) inter_search_sub8x8(inter);
  if (t->Close8x16) return;
  int l = m + inter->best8x8[1].mv_cost + inter->best8x8[2].mv_cost;
  if (t->SkipP16x8Thr) l = (7 * l) >> 3;
  p8x8 = inter->p8x8_cost;
  if (t->EarlyTerminate && p8x8 >= l) return;
  if (t->PrecFastRdo) {
    inter_search_16x8_fast(inter);
    inter_search_8x16_fast(inter);
    inter_choose_16x8_8x16(inter, d);
  } else {
    inter_search_16x8(inter, d);
    inter_search_8x16(inter, d);
  }
}

// No luma 4x4 block and no chroma AC block of the decision is coded.
bool decision_without_blocks(const MbDecision *d) {
  uint64_t chroma_ac = 0;
  for (int j = 0; j < 4; j++) chroma_ac |= uint64_t{3} << block_nz_bit_table[j];
  return !(d->nz_mask[0] & kOwnBlockCodes) && !(d->nz_mask[1] & chroma_ac) && !(d->nz_mask[2] & chroma_ac);
}

void decide_p(EncMb *mb, LineBuffer *lb) {
  EncInter *inter = mb->inter;
  EncIntra *intra = mb->intra;
  MbDecision *d = &mb->decision;
  const EncToolConfig *t = mb->tools;
  const int category = mb->mb_category;
  MbCache *c = mb->cache;
  c->mb_type = kMbNone;

  if (category != 2 && !(t->FastPskip2 && inter_fast_pskip(inter, d))) {
    inter_mb_start(inter, mb->mb_x, mb->mb_y, inter_inputs(mb));
    inter_search_16x16(inter, d);
  }
  if (c->mb_type == kMbPSkip) return;

  int activity = 0;
  if (t->IntraRdoShortcut) activity = category == 2 ? inter_mb_activity(inter) : inter_mb_mad(inter);
  int spread = 0;
  if (t->FastIntraCheck) spread = category == 2 ? inter_8x8_activity(inter) : inter->mean_spread;
  inter_mb_start(inter, mb->mb_x, mb->mb_y, inter_inputs(mb));
  bool skip8x8 = inter->skip8x8;
  if (category != 2 && !skip8x8) {
    inter_stages(mb, d);
    if (t->ScreenStaticMode) skip8x8 = mb->input->static_content;
  }

  const int m = inter->best16x16.cost;
  bool try_intra = inter->try_intra;
  int bound = inter->best_cost;
  // Against the threshold of the macroblock's own QP: adaptive quantisation
  // may code it far below the slice QP, where the same cost is no longer small
  // (a flat macroblock 15 QPs down would take a costly inter residual).
  const int cross = mb->input->cross_skip_thresh != 0 ? cross_skip_threshold(mb->qp) : 0;
  if (t->SkipIntraInterFrames && t->SkipIntraScreen && try_intra && bound < 2 * cross) try_intra = false;
  if (t->ScreenStaticMode && mb->input->static_content) {
    try_intra = true;
    bound = kCostMax;
  }
  const bool intra_tried = try_intra || category == 2;
  if (intra_tried) {
    if (t->IntraRdoShortcut) activity = inter_mb_mad(inter);
    load_intra(mb, lb);
    intra_search_16x16(intra, d, bound);
    const int e = intra->cost_16x16;
    if (intra_8x8_wanted(mb, e, m, bound, activity)) intra_search_8x8(intra, d, bound);
    const bool p = t->CloseIntra4x4 == 0 && activity > 10 && d->mb_type == kMbI8x8 &&
                   (t->SkipIntra4x4Screen == 0 || spread > t->SkipIntra4x4Screen);
    const int t4 = std::min(8000, std::max(3000, t->LambdaTableQ7[mb->qp] * 200));
    if (!(t->CloseIntra4x4 & 2) && (t->EarlyTerminate == 0 || p || (t->SkipPIntra4x4 && m > t4)))
      intra_search_4x4(intra, d, bound);
    // A priced intra decision keeps its chroma apart from the inter
    // candidates still to come; the analysis-only regime moves it when the
    // intra kind is refined.
    if (!mb->simple_rdo && d->mb_type < kMbP16x16) {
      swap_buffer_swap_best_decided(mb->swap);
      swap_buffer_swap_candidate_best(mb->swap);
    }
  }

  const int p8x8 = inter->p8x8_cost;
  if (mb->simple_rdo) {
    // The analysis costs alone choose the type that is coded and priced.
    MbTypeCode type = p8x8 < m ? kMbP8x8 : kMbP16x16;
    int best = std::min(p8x8, m);
    if (intra_tried) {
      const int a = intra->abandon_16x16 ? kCostMax : intra->cost_16x16;
      const int b = intra->abandon_8x8 ? kCostMax : intra->cost_8x8;
      if (a < best) {
        type = kMbI16x16;
        best = a;
      }
      if (b < best) type = kMbI8x8;
    }
    if (type == kMbI16x16 || type == kMbI8x8) {
      intra_refine(intra, d, type);
    } else {
      if (type == kMbP8x8)
        inter_rd_p8x8_as_best_inter(inter, d);
      else
        inter_rd_16x16(inter, d);
      inter_rd_decide(inter, d);
    }
  } else {
    if (!skip8x8) {
      const int y = std::min(intra_tried ? intra_best_cost(intra) : kCostMax, inter->best_cost);
      const bool run = !t->EarlyTerminate ||
                       (p8x8 < y + 1 && (!t->SkipRdo8x8 || (p8x8 < m - t->SkipRdo8x8 && activity >= 4)));
      if (run) inter_rd_p8x8(inter, d);
    }
    if (!(t->SkipTrans8x8 && d->mb_type < kMbP16x16)) inter_rd_decide(inter, d);
  }

  if (t->Trellis != 1) return;
  if ((t->TrellisSkipZeroBlock && decision_without_blocks(d)) ||
      (t->FastTrellis && d->cost < t->LambdaTable[mb->qp] + t->FastTrellis) ||
      (t->FastTrellisMad && activity < t->FastTrellisMad))
    return;
  if (d->mb_type < kMbP16x16)
    intra_encode(intra, d);
  else
    inter_final_decide(inter, d);
}

// Copies the decision into the cache and the kept reconstruction into the
// frame, saving its unfiltered edges for the intra prediction of later
// macroblocks.
void decision_end(EncMb *mb, LineBuffer *lb) {
  MbCache *c = mb->cache;
  const MbDecision &d = mb->decision;
  c->cbp_luma = static_cast<uint32_t>(d.cbp_luma);
  c->cbp_chroma = d.cbp_chroma;
  c->mb_type = d.mb_type;
  c->partition = d.partition;
  std::copy(d.sub_type, d.sub_type + 4, c->sub_type);
  if (d.mb_type < kMbP16x16) c->transform_8x8 = d.mb_type == kMbI8x8;
  for (int p = 0; p < 3; p++) c->nz_mask[p] = d.nz_mask[p];
  if (mb->slice_type == kSliceP) {
    // The grids hold what was searched last; the writers code the decision's.
    inter_restore_decision(mb->inter, d);
    if (inter_mv_budget(mb->inter)) mb->inter->prev_mv_count = inter_mv_count(d);
  }
  c->skip_sad = mb->slice_type == kSliceP ? inter_pskip_sad_final(mb->inter, d.mb_type == kMbPSkip) : 0;
  mb->recon->mb_skip_sad[mb->mb_index] = c->skip_sad;
  mb->recon->mb_type[mb->mb_index] = d.mb_type;
  mb->recon->mb_priced_qp[mb->mb_index] = mb->slice_type == kSliceP ? mb->inter->priced_qp : kNotPriced;

  SwapBuffer *swap = mb->swap;
  uint8_t *pair = swap_buffer_chroma_pair(swap, swap->chroma_decided);
  mb->best_recon[0] = swap_buffer_luma_recon(swap, swap->luma_candidate ^ 1);
  mb->best_recon[1] = pair;
  mb->best_recon[2] = pair + 64;
  for (int p = 0; p < 3; p++) {
    mb->best_recon_stride[p] = p ? 8 : 16;
    if (d.mb_type == kMbPSkip && swap->skip_in_place[p]) {
      mb->best_recon[p] = swap->skip_in_place[p];
      mb->best_recon_stride[p] = swap->skip_in_place_stride[p];
    }
    swap->skip_in_place[p] = nullptr;
  }

  const DspFunctions &dsp = g_dsp;
  for (int p = 0; p < 3; p++) {
    const int size = p ? 8 : 16;
    uint8_t *top = lb->top_pixels[p] + size * mb->mb_x;
    lb->topleft_pixels[p][mb->mb_y] = top[size - 1];
    EncPlaneBase *plane = mb->recon->plane[p];
    const int stride = p ? mb->chroma_stride : mb->luma_stride;
    uint8_t *dst = plane->origin + (p ? mb->chroma_offset : mb->luma_offset);
    uint8_t *left = lb->left_pixels[p] + size * mb->mb_y;
    (p ? dsp.copy_8x8_save_edges : dsp.copy_16x16_save_edges)(dst, stride, mb->best_recon[p],
                                                              mb->best_recon_stride[p], left, top);
  }
}

// A skipped macroblock only lengthens the skip run; a coded one in a P slice
// first sends the run so far, even when it is 0.
int write_cavlc(EncMb *mb) {
  CavlcWriter *w = mb->cavlc;
  bitwriter_ensure_room(w->writer, kMaxMacroblockBytes);
  const int before = bitwriter_bits_written(w->writer);
  if (mb->cache->mb_type == kMbPSkip || mb->cache->mb_type == kMbBSkip) {
    w->skip_run++;
    return 0;
  }
  if (mb->slice_type != kSliceI) {
    bitwriter_put_ue(w->writer, uint32_t(w->skip_run));
    w->skip_run = 0;
  }
  cavlc_write_mb(w, mb->slice_type, mb->pps->transform_8x8_mode_flag);
  return bitwriter_bits_written(w->writer) - before;
}

// Where a skip is not promoted by rule (NoSkipPromotion, the screen tools),
// P skip is priced against the decision: the skip tests judge a residual by
// its coefficients alone, and refining a still picture at a lower QP may buy
// less than its bits. The cost the skip must beat, with the decision's bits;
// kCostMax where it holds none (an intra kind the simplified decision chose
// by its analysis cost).
int32_t coded_cost_with_bits(const EncMb *mb) {
  const MbDecision &d = mb->decision;
  if (!mb->tools->NoSkipPromotion || d.mb_type == kMbPSkip) return kCostMax;
  if (!mb->simple_rdo) return d.cost;
  return !mb->no_bits_rdo && d.mb_type >= kMbP16x16 ? d.cost : kCostMax;
}

}  // namespace

int mb_qp_decide(EncMb *mb, float frame_qp, int mb_x, int mb_y) {
  const oriel_param *param = mb->param;
  const InputFrame *input = mb->input;
  const int i = mb_x + mb_y * mb->geometry->mb_width;
  float q = frame_qp;
  if (param->aq_mode != 0 || mb->tools->Mbtree) {
    float offset = input->lowres->qp_offset[i];  // adaptive quantisation and macroblock tree
    if (q > 51) offset *= (69 - q) / 18;
    q += offset;
  }

  const LowresMbCosts l = inter_lowres_costs(input, i);
  mb->mb_category = 0;
  if (input->boost) {
    if (l.known && (l.inter_cost >= 32 || l.mv != MotionVector(0, 0))) mb->mb_category = 2;
  } else if (q >= 34 && input->low_motion && l.known && l.intra_cost >= 5 && l.intra_cost <= 150) {
    mb->mb_category = 1;
  }

  float lo, hi;
  if (input->keyframe) {
    lo = static_cast<float>(param->qpmin_i);
    hi = static_cast<float>(param->qpmax_i);
  } else {
    if (param->importarea_on) {
      const bool detailed = input->lowres && input->lowres->ac_energy[i] > param->aqcost_thres;
      q = std::max(std::trunc(q), static_cast<float>(detailed ? param->qpmin_cplx : param->qpmin_flat));
    }
    // Flat macroblocks of a low-motion picture show their coding most.
    if (mb->mb_category == 1 && q >= 34)
      q = l.intra_cost > 100 ? std::max(q - 6, 32.0f) : std::max(q - 8, 30.0f);
    lo = static_cast<float>(param->qpmin);
    hi = static_cast<float>(param->qpmax);
  }
  return static_cast<int>(std::min(hi, std::max(lo, q + 0.5f)));
}

void mb_mode_decision(EncMb *mb, int, LineBuffer *lb) {
  decision_reset(&mb->decision);
  if (mb->slice_type == kSliceP && mb->inter->ref_count > 0) {
    if (mb->tools->FastPath8x8)
      decide_p_fast(mb, lb);
    else
      decide_p(mb, lb);
    // The skip tests of the coded QP do not see a lambda above it: P skip
    // is priced against the decision instead (whose cost then holds its rate).
    if (mb->decision.mb_type != kMbPSkip && mb_lambda_above_coded_qp(mb)) {
      inter_mb_start(mb->inter, mb->mb_x, mb->mb_y, inter_inputs(mb));
      inter_pskip_by_rate(mb->inter, &mb->decision, mb->decision.cost);
    } else if (const int32_t coded = coded_cost_with_bits(mb); coded != kCostMax) {
      inter_mb_start(mb->inter, mb->mb_x, mb->mb_y, inter_inputs(mb));
      if (inter_pskip_by_rate(mb->inter, &mb->decision, coded)) mb->inter->priced_qp = mb->qp;
    }
  } else {
    decide_intra(mb, lb);
  }
  decision_end(mb, lb);
}

int mb_write(EncMb *mb) {
  if (!mb->tools->Cabac) return write_cavlc(mb);
  CabacWriter *w = mb->cabac;
  const int before = cabac_bits_written(&w->coder);
  if (mb->mb_index > 0) g_dsp.cabac_encode_terminal(&w->coder);
  const int type = mb->cache->mb_type;
  if (type == kMbPSkip || type == kMbBSkip) {
    cabac_write_skip_flag(w, mb->skip_ctx, mb->slice_type, 1);
    return cabac_bits_written(&w->coder) - before;
  }
  if (mb->slice_type != kSliceI) cabac_write_skip_flag(w, mb->skip_ctx, mb->slice_type, 0);
  cabac_write_macroblock(w, mb->slice_type, mb->neighbour_flags, mb->pps->transform_8x8_mode_flag);
  return cabac_bits_written(&w->coder) - before;
}

}  // namespace oriel_ns
