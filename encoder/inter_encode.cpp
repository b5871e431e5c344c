/*
 * Builds an inter macroblock's prediction from the vectors and references in the cache, then codes
 * its luma and chroma residual into the candidate or decided buffers. inter_predict picks the
 * partition shape and hands each part to mc_partition, which clamps the vector to the compensation
 * window and reads quarter-pel luma and eighth-pel chroma. inter_encode codes the candidate under
 * evaluation into prediction buffer 1, so buffer 0 keeps the best inter candidate's prediction.
 * The two final passes re-code the decided macroblock with trellis, using 4x4 or 8x8 transforms;
 * with OptTrellisQuant, blocks the decision left empty stay empty. inter_encode_final_8x8 also
 * restores the saved chroma result and may turn the macroblock into P skip.
 */
#include "inter_encode.h"

#include <algorithm>

#include "cabac_cost.h"
#include "chroma_residual.h"
#include "common/dsp.h"
#include "common/quant_tables.h"
#include "frame.h"
#include "mb_context.h"
#include "mb_syntax_common.h"
#include "me_qpel.h"
#include "tool_config.h"
#include "trellis.h"

namespace oriel_ns {

// Each component is clamped to the quarter-pel compensation window; for example x = -200 with
// mv_min.x = -150 gives -150, and y is left as it is when inside.
MotionVector inter_mc_vector(const EncInter *ctx, MotionVector mv) {
  return MotionVector(std::clamp<int>(mv.x, ctx->mv_min.x, ctx->mv_max.x),
                      std::clamp<int>(mv.y, ctx->mv_min.y, ctx->mv_max.y));
}

namespace {

// Size index of a sub-partition of width4 x height4 4x4 blocks.
int sub_size(const SubPartition &sp) {
  // Two by two blocks give 8x8, two wide by one high 8x4, one wide by two high 4x8, and anything
  // else 4x4.
  return sp.width4 == 2 ? (sp.height4 == 2 ? PIXEL_8x8 : PIXEL_8x4) : (sp.height4 == 2 ? PIXEL_4x8 : PIXEL_4x4);
}

// Luma of the cached candidate with 4x4 transforms into recon and levels.
// With trellis the cost state must hold the writer's states; with
// only_coded, blocks the decided coding left empty stay empty.
void encode_luma_4x4(EncInter *ctx, const uint8_t *pred, uint8_t *recon, int16_t *levels, bool trellis,
                     const uint64_t *only_coded) {
  const DspFunctions &dsp = g_dsp;
  MbCache *c = ctx->cache;
  // The macroblock's own coded bits and the luma CBP are rebuilt from scratch, so nothing from an
  // earlier candidate's coding survives.
  c->nz_mask[0] &= ~kOwnCodes;
  c->cbp_luma = 0;
  const int q = ctx->qp;
  alignas(64) int16_t coefs[16][16];
  // The sixteen 4x4 transforms are grouped four per 8x8 block, so coefs[4b..4b+3] belong to 8x8
  // block b and set CBP bit b.
  dsp.dct4x4_sub_16x16(&coefs[0][0], ctx->src[0], pred);
  for (int b = 0; b < 4; b++) {
    int mask = 0;
    if (!trellis) {
      // The returned mask has bit i set when block 4b+i has a nonzero level; it drives the scan
      // and CBP below.
      mask = dsp.quant_4x4x4(coefs[4 * b], quant4_mf[kInterLumaList][q], quant4_bias[kInterLumaList][q]);
    } else {
      for (int i = 0; i < 4; i++) {
        const int n = 4 * b + i;
        // A block with both of its bits clear in the decided mask is zeroed and never quantised,
        // so trellis cannot bring back a block the decision dropped.
        if (only_coded && !((*only_coded >> block_nz_bit_table[n]) & 3)) {
          std::fill(coefs[n], coefs[n] + 16, int16_t{0});
          continue;
        }
        if (trellis_quant_4x4(ctx->cabac_cost, coefs[n], CAT_LUMA_4x4, kInterLumaList, q, kTrellisLumaInter))
          mask |= 1 << i;
      }
    }
    for (int i = 0; i < 4; i++) {
      if (!((mask >> i) & 1)) continue;
      const int n = 4 * b + i;
      dsp.zigzag_scan_4x4(levels + 16 * n, coefs[n]);
      // The zigzag levels are stored before dequantisation, so the levels buffer keeps quantised
      // values. q % 6 picks the dequant row and q gives the shift.
      dsp.dequant_4x4(coefs[n], dequant4_mf[kInterLumaList][q % 6], q);
      c->nz_mask[0] |= kNzCoded << block_nz_bit_table[n];
      c->cbp_luma |= 1u << b;
    }
  }
  // With no coded block the reconstruction is simply the prediction.
  if (c->cbp_luma)
    dsp.idct4x4_add_16x16(recon, pred, &coefs[0][0]);
  else
    dsp.copy_packed_16x16(recon, 16, pred, 16);
}

void chroma_plain(EncInter *ctx, const MbDecision *decision, uint8_t *const recon[3], const uint8_t *const pred[3],
                  int16_t *const levels[3]) {
  const uint8_t *const source[3] = {ctx->src[0], ctx->src[1], ctx->src[2]};
  inter_chroma_residual_encode(decision, ctx->cache, source, ctx->chroma_qp, recon, pred, levels);
}

void chroma_trellis(EncInter *ctx, const MbDecision *decision, uint8_t *const recon[3],
                    const uint8_t *const pred[3], int16_t *const levels[3]) {
  const uint8_t *const source[3] = {ctx->src[0], ctx->src[1], ctx->src[2]};
  inter_chroma_residual_encode_trellis(decision, ctx->cache, ctx->cabac_cost, ctx->cfg->OptTrellisQuant, source,
                                       ctx->chroma_qp, recon, pred, levels);
}

using ChromaCoder = void (*)(EncInter *, const MbDecision *, uint8_t *const[3], const uint8_t *const[3],
                             int16_t *const[3]);
// By Trellis: plain quantisation for 0 and 1, trellis for 2.
constexpr ChromaCoder kChromaCoders[3] = {chroma_plain, chroma_plain, chroma_trellis};

// Prediction of the candidate being coded, or of the best inter candidate.
struct Prediction {
  uint8_t *planes[3];
};
Prediction prediction_buffers(EncInter *ctx, int which) {
  // Cr follows Cb 64 bytes later, since each chroma plane is 8x8 at stride 8.
  return {{ctx->pred_buf_luma[which], ctx->pred_buf_chroma[which], ctx->pred_buf_chroma[which] + 64}};
}

// One reference's planes at the macroblock, taken once for all the
// partitions that read it.
struct RefView {
  const uint8_t *luma[4];  // full-pel and the three half-pel planes
  const uint8_t *chroma[2];
};
RefView ref_view(const EncInter *ctx, int ref) {
  RefView view;
  inter_ref_luma_planes(ctx, ref, ctx->luma_offset, view.luma);
  for (int c = 0; c < 2; c++) view.chroma[c] = ctx->ref_planes[ref].chroma[c] + ctx->chroma_offset;
  return view;
}

void mc_partition(const EncInter *ctx, const RefView &view, int x, int y, uint8_t *const pred[3], int stride,
                  MotionVector mv, int k) {
  const DspFunctions &dsp = g_dsp;
  // The vector is clamped first, so the reference reads stay within the compensation window.
  const MotionVector v = inter_mc_vector(ctx, mv);
  int luma_stride = stride;
  // The partition's offset is added in quarter-pel (4 per pixel). qpel_ref_get may return a
  // pointer into the reference planes rather than filling pred, and then it updates luma_stride;
  // the copy below handles that case.
  const uint8_t *luma =
      qpel_ref_get(&luma_stride, pred[0], view.luma, ctx->luma_stride, MotionVector(v.x + 4 * x, v.y + 4 * y), k);
  if (luma != pred[0]) dsp.copy[k](pred[0], stride, luma, luma_stride);

  // The quarter-pel luma vector is an eighth-pel vector at chroma's half resolution. For v = (13,
  // -6) the fraction is (2 << 3) | 5 = 21, and the whole-pel step is (1, -1) plus half the
  // partition offset.
  const int frac = ((v.y & 7) << 3) | (v.x & 7);
  const ptrdiff_t offset = ptrdiff_t((v.y >> 3) + (y >> 1)) * ctx->chroma_stride + (v.x >> 3) + (x >> 1);
  for (int c = 0; c < 2; c++)
    dsp.mc_chroma[k](pred[1 + c], stride / 2, view.chroma[c] + offset, ctx->chroma_stride, frac);
}

}  // namespace

void inter_mc_partition(EncInter *ctx, int x, int y, uint8_t *const pred[3], int stride, int ref, MotionVector mv,
                        int k) {
  mc_partition(ctx, ref_view(ctx, ref), x, y, pred, stride, mv, k);
}

void inter_predict_8x8(EncInter *ctx, int block, uint8_t *const pred[3], int stride) {
  const MbCache *c = ctx->cache;
  // The 8x8 block uses one reference, the one read from its first cell.
  const int entry = kBlock8x8Entry[block];
  const int bx = 8 * (block & 1), by = 8 * (block >> 1);
  const RefView view = ref_view(ctx, c->ref_cache[0][entry]);
  // The prediction follows from each 4x4 cell's vector: cells with equal
  // vectors are compensated together, whatever the sub-type.
  const MotionVector *mv = &c->mv_cache[0][entry];
  // mv[1] is the cell to the right and mv[8] the cell below in the eight-column grid. Four equal
  // vectors give one 8x8 compensation; equal pairs across rows alone give two 8x4 parts.
  const bool rows = mv[0] == mv[1] && mv[8] == mv[9], columns = mv[0] == mv[8] && mv[1] == mv[9];
  const int shape = rows && columns ? kSub8x8 : rows ? kSub8x4 : columns ? kSub4x8 : kSub4x4;
  for (int p = 0; p < kSubPartitionCount[shape]; p++) {
    const SubPartition &sp = kSubPartitions[shape][p];
    // dx keeps the column in its low three bits and the row above them; x and y are pixel offsets
    // inside the 8x8.
    const int x = 4 * (sp.dx & 7), y = 4 * (sp.dx >> 3);
    uint8_t *const at[3] = {pred[0] + y * stride + x, pred[1] + (y / 2) * (stride / 2) + x / 2,
                            pred[2] + (y / 2) * (stride / 2) + x / 2};
    mc_partition(ctx, view, bx + x, by + y, at, stride, mv[sp.dx], sub_size(sp));
  }
}

void inter_predict(EncInter *ctx, uint8_t *const pred[3]) {
  const MbCache *c = ctx->cache;
  const int8_t *ref = c->ref_cache[0];
  const MotionVector *mv = c->mv_cache[0];
  if (c->mb_type == kMbP8x8) {
    for (int b = 0; b < 4; b++) {
      const int x = 8 * (b & 1), y = 8 * (b >> 1);
      // At chroma stride 8, luma row y maps to chroma row y/2, which is 4*y bytes in.
      uint8_t *const at[3] = {pred[0] + 16 * y + x, pred[1] + 4 * y + x / 2, pred[2] + 4 * y + x / 2};
      inter_predict_8x8(ctx, b, at, 16);
    }
    return;
  }
  // The cells at grid8(1, 1), grid8(3, 1) and grid8(1, 3) are the first cells of the whole
  // macroblock, its lower 16x8 half and its right 8x16 half.
  const int first = grid8(1, 1);
  if (c->partition == kPart16x8) {
    const int second = grid8(3, 1);
    // The lower half starts 8 luma rows (16*8 bytes) and 4 chroma rows (8*4 bytes) in.
    uint8_t *const lower[3] = {pred[0] + 16 * 8, pred[1] + 8 * 4, pred[2] + 8 * 4};
    inter_mc_partition(ctx, 0, 0, pred, 16, ref[first], mv[first], PIXEL_16x8);
    inter_mc_partition(ctx, 0, 8, lower, 16, ref[second], mv[second], PIXEL_16x8);
  } else if (c->partition == kPart8x16) {
    const int second = grid8(1, 3);
    uint8_t *const right[3] = {pred[0] + 8, pred[1] + 4, pred[2] + 4};
    inter_mc_partition(ctx, 0, 0, pred, 16, ref[first], mv[first], PIXEL_8x16);
    inter_mc_partition(ctx, 8, 0, right, 16, ref[second], mv[second], PIXEL_8x16);
  } else {
    inter_mc_partition(ctx, 0, 0, pred, 16, ref[first], mv[first], PIXEL_16x16);
  }
}

void inter_candidate_areas(EncInter *ctx, uint8_t *recon[3], int16_t *levels[3]) {
  SwapBuffer *swap = ctx->swap;
  // The candidate's luma goes to the luma_candidate slot, and its chroma to the chroma_best pair.
  recon[0] = swap_buffer_luma_recon(swap, swap->luma_candidate);
  levels[0] = swap_buffer_luma_levels(swap, ctx->partition_tree, swap->luma_candidate);
  uint8_t *pair = swap_buffer_chroma_pair(swap, swap->chroma_best);
  int16_t *chroma_levels = swap_buffer_chroma_levels(swap, ctx->partition_tree, swap->chroma_best);
  for (int c = 1; c < 3; c++) {
    recon[c] = pair + 64 * (c - 1);
    levels[c] = chroma_levels + kChromaPlaneLevels * (c - 1);
  }
}

void inter_decided_areas(EncInter *ctx, uint8_t *recon[3], int16_t *levels[3]) {
  SwapBuffer *swap = ctx->swap;
  // The decided luma reconstruction is the slot that is not the candidate's.
  recon[0] = swap_buffer_luma_recon(swap, 1 - swap->luma_candidate);
  levels[0] = decided_luma_levels(swap, ctx->partition_tree);
  uint8_t *pair = swap_buffer_chroma_pair(swap, swap->chroma_decided);
  for (int c = 1; c < 3; c++) {
    recon[c] = pair + 64 * (c - 1);
    levels[c] = decided_chroma_levels(swap, ctx->partition_tree, c);
  }
}

void inter_chroma_encode(EncInter *ctx, const MbDecision *decision, uint8_t *const recon[3],
                         const uint8_t *const pred[3], int16_t *const levels[3]) {
  // Trellis values below 0 use plain quantisation and values above 2 use trellis, so any config
  // value gives a valid index.
  kChromaCoders[std::clamp(ctx->cfg->Trellis, 0, 2)](ctx, decision, recon, pred, levels);
}

void inter_encode(EncInter *ctx, MbDecision *decision, uint8_t *const recon[3], int16_t *const levels[3]) {
  const Prediction pred = prediction_buffers(ctx, 1);
  inter_predict(ctx, pred.planes);
  const bool trellis = trellis_in_analysis(ctx->cfg->Trellis);
  // Trellis prices levels from the cost state, so it is loaded with the writer's states before the
  // luma is coded.
  if (trellis) cabac_cost_start(ctx->cabac_cost, ctx->writer_states);
  encode_luma_4x4(ctx, pred.planes[0], recon[0], levels[0], trellis, nullptr);
  inter_chroma_encode(ctx, decision, recon, pred.planes, levels);
}

void inter_encode_luma_8x8(EncInter *ctx, const uint8_t *pred, uint8_t *recon, int16_t *levels, bool trellis,
                           const uint64_t *only_coded) {
  const DspFunctions &dsp = g_dsp;
  MbCache *c = ctx->cache;
  const int q = ctx->qp;
  alignas(64) int16_t coefs[4][64];
  dsp.dct8x8_sub_16x16(&coefs[0][0], ctx->src[0], pred);
  c->nz_mask[0] &= ~kOwnCodes;
  c->cbp_luma = 0;
  for (int b = 0; b < 4; b++) {
    // The offset is the block's top-left in the stride-16 buffer; block 3 gives 128 + 8 = 136.
    const int offset = 16 * 8 * (b >> 1) + 8 * (b & 1);
    const uint64_t codes = block8x8_codes(b);
    // A block left empty by the decision, or one that quantises to nothing, gets the prediction as
    // its reconstruction.
    const bool left_empty = only_coded && !(*only_coded & codes);
    const bool coded =
        !left_empty &&
        (trellis ? trellis_quant_8x8(ctx->cabac_cost, coefs[b], kInterLumaList, q, kTrellisLumaInter) != 0
                 : dsp.quant_8x8(coefs[b], quant8_mf[kInterLumaList][q], quant8_bias[kInterLumaList][q]) != 0);
    if (!coded) {
      dsp.copy[PIXEL_8x8](recon + offset, 16, pred + offset, 16);
      continue;
    }
    dsp.zigzag_scan_8x8(levels + 64 * b, coefs[b]);
    c->cbp_luma |= 1u << b;
    c->nz_mask[0] |= codes & kNzCodedEverywhere;
    dsp.dequant_8x8(coefs[b], dequant8_mf[kInterLumaList][q % 6], q);
    dsp.idct8x8_add(recon + offset, 16, pred + offset, 16, coefs[b]);
  }
}

bool inter_best_is_decided(const EncInter *ctx, const MbDecision *decision) {
  // Buffer 0 holds the decided candidate's prediction only when both the type and the partition
  // match.
  return ctx->best_inter_type == decision->mb_type && ctx->best_inter_part == decision->partition;
}

bool inter_is_skip(const EncInter *ctx) {
  const MbCache *c = ctx->cache;
  const int block = grid8(1, 1);
  // A P skip needs a 16x16 with reference 0, no residual at all and exactly the P-skip vector.
  return c->mb_type == kMbP16x16 && c->partition == kPart16x16 && c->ref_cache[0][block] == 0 && c->cbp_luma == 0 &&
         c->cbp_chroma == 0 && c->mv_cache[0][block] == ctx->pskip_mv;
}

void inter_encode_final_trellis(EncInter *ctx, MbDecision *decision) {
  uint8_t *recon[3];
  int16_t *levels[3];
  inter_decided_areas(ctx, recon, levels);
  // Another candidate's prediction does not serve: the decided one is
  // predicted again from its vectors.
  Prediction pred = prediction_buffers(ctx, 0);
  // When the decided candidate is not the best inter one, it is predicted again into buffer 1.
  if (!inter_best_is_decided(ctx, decision)) {
    pred = prediction_buffers(ctx, 1);
    inter_predict(ctx, pred.planes);
  }
  const uint64_t decided_luma = decision->nz_mask[0];
  encode_luma_4x4(ctx, pred.planes[0], recon[0], levels[0], true, ctx->cfg->OptTrellisQuant ? &decided_luma : nullptr);
  chroma_trellis(ctx, decision, recon, pred.planes, levels);
}

void inter_encode_final_8x8(EncInter *ctx, MbDecision *decision) {
  MbCache *c = ctx->cache;
  c->mb_type = decision->mb_type;
  c->partition = decision->partition;
  std::copy(decision->sub_type, decision->sub_type + 4, c->sub_type);
  // The best inter prediction serves unless the 8x8 evaluation coded its
  // candidate again from a prediction of its own.
  Prediction pred = prediction_buffers(ctx, 0);
  // When chroma_kept is set, the 8x8 evaluation coded with its own prediction, so the decided
  // vectors are predicted again into buffer 1.
  if (ctx->chroma_kept) {
    pred = prediction_buffers(ctx, 1);
    inter_predict(ctx, pred.planes);
  }
  uint8_t *recon[3];
  int16_t *levels[3];
  inter_decided_areas(ctx, recon, levels);

  const uint64_t decided_luma = decision->nz_mask[0];
  inter_encode_luma_8x8(ctx, pred.planes[0], recon[0], levels[0], true,
                        ctx->cfg->OptTrellisQuant ? &decided_luma : nullptr);

  // The chroma CBP and masks saved by the 8x8 evaluation are put back into the cache before the
  // chroma is coded again.
  c->cbp_chroma = ctx->chroma_saved.cbp_chroma;
  c->nz_mask[1] = ctx->chroma_saved.nz_mask[0];
  c->nz_mask[2] = ctx->chroma_saved.nz_mask[1];
  chroma_trellis(ctx, decision, recon, pred.planes, levels);
  // This test must follow the coding, because only then are the CBPs final.
  if (inter_is_skip(ctx)) c->mb_type = kMbPSkip;

  // The decision takes back the cache's final type, partition, CBPs, masks and sub-types,
  // including any P-skip demotion.
  decision->mb_type = c->mb_type;
  decision->partition = c->partition;
  decision->cbp_luma = static_cast<int32_t>(c->cbp_luma);
  decision->cbp_chroma = c->cbp_chroma;
  for (int p = 0; p < 3; p++) decision->nz_mask[p] = c->nz_mask[p];
  std::copy(c->sub_type, c->sub_type + 4, decision->sub_type);
}

}  // namespace oriel_ns
