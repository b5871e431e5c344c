// Rate-distortion pricing of the intra kinds: the CABAC bits of each coded
// kind are estimated on a fresh copy of the writer's context states, so
// estimates never influence each other, and weighed against its squared
// error. The chroma bits are estimated once and shared by the luma kinds.
#include <algorithm>
#include <cstdint>

#include "cabac_cost.h"
#include "common/dsp.h"
#include "intra.h"
#include "mb_context.h"
#include "mb_syntax_common.h"
#include "param_sets.h"

namespace oriel_ns {
namespace {

void start_estimate(EncIntra *t) { cabac_cost_start(t->cost_state, t->writer_states); }

const int16_t *candidate_levels(EncIntra *t) {
  return swap_buffer_luma_levels(t->swap, t->tree, t->swap->luma_candidate);
}

// The prediction modes of the 8x8 (high nibbles) or 4x4 blocks.
void cost_block_modes(EncIntra *t, int first_record, int count, bool high_nibble) {
  for (int b = 0; b < count; b++) {
    const IntraModeChoice m = intra_mode_choice(t->mb_cache, t->tree->records[first_record + b].grid6, high_nibble);
    cabac_cost_intra_pred_mode(t->cost_state, m.predicted, m.mode);
  }
}

// The kind becomes the decision when its rate-distortion cost is lower. A
// cost beyond the 32-bit cost range (huge lambdas) is held just below the
// "not evaluated" mark, so that a kind is always decided.
void offer(EncIntra *t, MbDecision *decision, int64_t bits, int distortion) {
  const int64_t rd = std::min<int64_t>(((bits * t->lambda2 + 32768) >> 16) + distortion, kCostMax - 1);
  if (rd >= decision->cost) return;
  decision->cost = static_cast<int32_t>(rd);
  intra_install_kind(t, decision);
}

// Intra 8x8 or 4x4: type, block modes, luma pattern, the QP change when
// anything is coded, and the coded blocks.
void rd_nxn(EncIntra *t, MbDecision *decision, bool is_8x8) {
  if (t->analysis_only) {
    intra_install_kind(t, decision);
    return;
  }
  CabacCostState *s = t->cost_state;
  const MbCache *c = t->mb_cache;
  const int16_t *levels = candidate_levels(t);
  start_estimate(t);
  cabac_cost_mb_type(s, t->slice_type, t->mb_neighbours, t->pps->transform_8x8_mode_flag);
  cost_block_modes(t, is_8x8 ? t->tree->first_8x8 : t->tree->first_4x4, is_8x8 ? 4 : 16, is_8x8);
  cabac_cost_cbp_luma(s);
  if (c->cbp_luma != 0 || c->cbp_chroma != 0) cabac_cost_qp_delta(s);
  for (int b = 0; b < 4; b++) {
    if (!((c->cbp_luma >> b) & 1)) continue;
    if (is_8x8) {
      cabac_cost_residual(s, CAT_LUMA_8x8, levels + 64 * b, true);
      continue;
    }
    for (int n = 4 * b; n < 4 * b + 4; n++)
      cabac_cost_ac_block(s, CAT_LUMA_4x4, block_nz_bit_table[n], 0, true, levels + 16 * n);
  }
  offer(t, decision, int64_t{s->cost_accum} + t->bits_chroma, t->dist_chroma + (is_8x8 ? t->dist_8x8 : t->dist_4x4));
}

}  // namespace

void intra_install_kind(EncIntra *t, MbDecision *decision) {
  const MbCache *c = t->mb_cache;
  decision->cbp_luma = static_cast<int32_t>(c->cbp_luma);
  decision->cbp_chroma = c->cbp_chroma;
  decision->mb_type = c->mb_type;
  for (int p = 0; p < 3; p++) decision->nz_mask[p] = c->nz_mask[p];
  t->swap->luma_candidate ^= 1;
}

void intra_chroma_bits(EncIntra *t) {
  CabacCostState *s = t->cost_state;
  const MbCache *c = t->mb_cache;
  const SwapBuffer *swap = t->swap;
  start_estimate(t);
  cabac_cost_chroma_pred_mode(s, t->mb_neighbours);
  const int before_cbp = s->cost_accum;
  cabac_cost_cbp_chroma(s);
  t->bits_chroma_cbp = s->cost_accum - before_cbp;
  const int16_t *levels = swap_buffer_chroma_levels(t->swap, t->tree, swap->chroma_best);
  if (c->cbp_chroma >= 1)
    for (int plane = 1; plane < 3; plane++)
      cabac_cost_dc_block(s, CAT_CHROMA_DC, plane, 1, levels + kChromaPlaneLevels * (plane - 1));
  if (c->cbp_chroma == 2)
    for (int plane = 1; plane < 3; plane++)
      for (int j = 0; j < 4; j++)
        cabac_cost_ac_block(s, CAT_CHROMA_AC, block_nz_bit_table[j], plane, true,
                            levels + kChromaPlaneLevels * (plane - 1) + 5 + 16 * j);
  t->bits_chroma = s->cost_accum;
}

void intra_rd_16x16(EncIntra *t, MbDecision *decision) {
  if (t->analysis_only) {
    intra_install_kind(t, decision);
    return;
  }
  CabacCostState *s = t->cost_state;
  const int16_t *levels = candidate_levels(t);
  start_estimate(t);
  cabac_cost_mb_type(s, t->slice_type, t->mb_neighbours, t->pps->transform_8x8_mode_flag);
  cabac_cost_qp_delta(s);
  cabac_cost_dc_block(s, CAT_LUMA_DC, 0, 1, levels);
  if (t->mb_cache->cbp_luma != 0)
    for (int n = 0; n < 16; n++)
      cabac_cost_ac_block(s, CAT_LUMA_AC, block_nz_bit_table[n], 0, true, levels + 17 + 16 * n);
  // The type carries the chroma pattern: its separate estimate is taken out.
  offer(t, decision, int64_t{s->cost_accum} + t->bits_chroma - t->bits_chroma_cbp, t->dist_chroma + t->dist_16x16);
}

void intra_rd_8x8(EncIntra *t, MbDecision *decision) { rd_nxn(t, decision, true); }

void intra_rd_4x4(EncIntra *t, MbDecision *decision) { rd_nxn(t, decision, false); }

}  // namespace oriel_ns
