// The intra decision compares the analysis costs of the three luma kinds
// (Intra 4x4 only when strictly below both others, Intra 8x8 when strictly
// below Intra 16x16) and keeps the chosen coding. Until the inter analysis
// exists, P-slice macroblocks go out as intra macroblocks of the P slice:
// with the same decision, or on the fast 8x8 path as Intra 16x16, the only
// intra kind whose neighbours that path loads and stores.
#include "mb_decide.h"

#include <algorithm>
#include <cmath>

#include "bitwriter.h"
#include "cabac.h"
#include "cavlc.h"
#include "frame.h"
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

  const int a = intra->abandon_16x16 ? kCostMax : intra->cost_16x16;
  const int b = intra->abandon_8x8 ? kCostMax : intra->cost_8x8;
  const int c = intra->abandon_4x4 ? kCostMax : intra->cost_4x4;
  const int kind = c < std::min(a, b) ? 4 : b < a ? 3 : 2;
  intra_refine(intra, d, kind);
}

// The fast P load carries no intra modes: the first stored mode and the
// chroma mode of the top and left neighbours are fetched here, absent ones
// marked unavailable.
void decide_intra_16x16_fast_p(EncMb *mb, LineBuffer *lb) {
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
  intra_search_16x16(mb->intra, &mb->decision, kCostMax);
  intra_refine(mb->intra, &mb->decision, 2);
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
  c->skip_sad = 0;
  mb->recon->mb_skip_sad[mb->mb_index] = 0;
  mb->recon->mb_type[mb->mb_index] = d.mb_type;

  SwapBuffer *swap = mb->swap;
  uint8_t *pair = intra_chroma_pair(swap, swap->chroma_decided);
  mb->best_recon[0] = intra_luma_recon(swap, swap->luma_candidate ^ 1);
  mb->best_recon[1] = pair;
  mb->best_recon[2] = pair + 64;

  const DspFunctions &dsp = g_dsp;
  for (int p = 0; p < 3; p++) {
    const int size = p ? 8 : 16;
    uint8_t *top = lb->top_pixels[p] + size * mb->mb_x;
    lb->topleft_pixels[p][mb->mb_y] = top[size - 1];
    EncPlaneBase *plane = mb->recon->plane[p];
    const int stride = p ? mb->chroma_stride : mb->luma_stride;
    uint8_t *dst = plane->origin + (p ? mb->chroma_offset : mb->luma_offset);
    uint8_t *left = lb->left_pixels[p] + size * mb->mb_y;
    (p ? dsp.copy_8x8_save_edges : dsp.copy_16x16_save_edges)(dst, stride, mb->best_recon[p], size, left, top);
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

}  // namespace

int mb_qp_decide(EncMb *mb, float frame_qp, int mb_x, int mb_y) {
  const oriel_param *param = mb->param;
  const int i = mb_x + mb_y * mb->geometry->mb_width;
  float q = frame_qp;
  if (param->aq_mode != 0 || mb->tools->Mbtree) {
    float offset = mb->input->lowres->qp_offset_aq[i];
    if (q > 51) offset *= (69 - q) / 18;
    q += offset;
  }
  mb->mb_category = 0;
  const bool key = mb->input->keyframe;
  const float lo = static_cast<float>(key ? param->qpmin_i : param->qpmin);
  const float hi = static_cast<float>(key ? param->qpmax_i : param->qpmax);
  return static_cast<int>(std::min(hi, std::max(lo, q + 0.5f)));
}

void mb_mode_decision(EncMb *mb, int, LineBuffer *lb) {
  decision_reset(&mb->decision);
  if (mb->tools->FastPath8x8 && mb->slice_type == kSliceP)
    decide_intra_16x16_fast_p(mb, lb);
  else
    decide_intra(mb, lb);
  decision_end(mb, lb);
}

int mb_write(EncMb *mb) {
  if (!mb->tools->Cabac) return write_cavlc(mb);
  CabacWriter *w = mb->cabac;
  const int before = cabac_bits_written(&w->coder);
  if (mb->mb_index > 0) g_dsp.cabac_encode_terminal(&w->coder);
  if (mb->slice_type != kSliceI) cabac_write_skip_flag(w, mb->skip_ctx, mb->slice_type, 0);
  cabac_write_macroblock(w, mb->slice_type, mb->neighbour_flags, mb->pps->transform_8x8_mode_flag);
  return cabac_bits_written(&w->coder) - before;
}

}  // namespace oriel_ns
