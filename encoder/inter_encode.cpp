#include "inter_encode.h"

#include <algorithm>

#include "chroma_residual.h"
#include "common/dsp.h"
#include "common/quant_tables.h"
#include "frame.h"
#include "intra.h"
#include "mb_context.h"
#include "me_search.h"

namespace oriel_ns {
namespace {

constexpr int kInterLumaList = 1;
// The macroblock's own 4x4 codes of a luma mask (rows 1-4, columns 1-4).
constexpr uint64_t kOwnLumaCodes = [] {
  uint64_t m = 0;
  for (int row = 1; row <= 4; row++)
    for (int col = 1; col <= 4; col++) m |= uint64_t{3} << nz_bit(row, col);
  return m;
}();

int16_t clamp16(int v, int lo, int hi) { return static_cast<int16_t>(std::min(std::max(v, lo), hi)); }

}  // namespace

void inter_mc_partition(EncInter *ctx, int x, int y, uint8_t *const pred[3], int stride, int ref, MotionVector mv,
                        int k) {
  const DspFunctions &dsp = g_dsp;
  const ComFdec *r = inter_ref(ctx, ref);
  const MotionVector v(clamp16(mv.x, ctx->mv_min.x, ctx->mv_max.x), clamp16(mv.y, ctx->mv_min.y, ctx->mv_max.y));
  const uint8_t *planes[4] = {r->luma->origin + ctx->luma_offset, r->hpel[0]->origin + ctx->luma_offset,
                              r->hpel[1]->origin + ctx->luma_offset, r->hpel[2]->origin + ctx->luma_offset};
  int luma_stride = stride;
  const uint8_t *luma =
      qpel_ref_get(&luma_stride, pred[0], planes, ctx->luma_stride, MotionVector(v.x + 4 * x, v.y + 4 * y), k);
  if (luma != pred[0]) dsp.copy[k](pred[0], stride, luma, luma_stride);

  const int frac = ((v.y & 7) << 3) | (v.x & 7);
  const ptrdiff_t offset =
      ctx->chroma_offset + ptrdiff_t((v.y >> 3) + (y >> 1)) * ctx->chroma_stride + (v.x >> 3) + (x >> 1);
  for (int c = 1; c < 3; c++) dsp.mc_chroma[k](pred[c], stride / 2, r->plane[c]->origin + offset, ctx->chroma_stride, frac);
}

void inter_predict(EncInter *ctx, uint8_t *const pred[3]) {
  // 16x16: the reference and vector of the first block.
  const MbCache *c = ctx->cache;
  const int block = grid8(1, 1);
  inter_mc_partition(ctx, 0, 0, pred, 16, c->ref_cache[0][block], c->mv_cache[0][block], PIXEL_16x16);
}

void inter_candidate_areas(EncInter *ctx, uint8_t *recon[3], int16_t *levels[3]) {
  SwapBuffer *swap = ctx->swap;
  recon[0] = intra_luma_recon(swap, swap->luma_candidate);
  levels[0] = intra_luma_levels(swap, ctx->partition_tree, swap->luma_candidate);
  uint8_t *pair = intra_chroma_pair(swap, swap->chroma_best);
  int16_t *chroma_levels = intra_chroma_levels(swap, ctx->partition_tree, swap->chroma_best);
  for (int c = 1; c < 3; c++) {
    recon[c] = pair + 64 * (c - 1);
    levels[c] = chroma_levels + kChromaPlaneLevels * (c - 1);
  }
}

void inter_encode(EncInter *ctx, MbDecision *decision, uint8_t *const recon[3], int16_t *const levels[3]) {
  const DspFunctions &dsp = g_dsp;
  MbCache *c = ctx->cache;
  uint8_t *pred[3] = {ctx->pred_buf_luma[1], ctx->pred_buf_chroma[1], ctx->pred_buf_chroma[1] + 64};
  inter_predict(ctx, pred);
  c->nz_mask[0] &= ~kOwnLumaCodes;
  c->cbp_luma = 0;

  // Trellis quantisation waits for the bit-cost estimator; every Trellis
  // setting quantises plainly until then.
  const int q = ctx->qp;
  alignas(64) int16_t coefs[16][16];
  dsp.dct4x4_sub_16x16(&coefs[0][0], ctx->src[0], pred[0]);
  for (int b = 0; b < 4; b++) {
    const int mask = dsp.quant_4x4x4(coefs[4 * b], quant4_mf[kInterLumaList][q], quant4_bias[kInterLumaList][q]);
    for (int i = 0; i < 4; i++) {
      if (!((mask >> i) & 1)) continue;
      const int n = 4 * b + i;
      dsp.zigzag_scan_4x4(levels[0] + 16 * n, coefs[n]);
      dsp.dequant_4x4(coefs[n], dequant4_mf[kInterLumaList][q % 6], q);
      c->nz_mask[0] |= kNzCoded << block_nz_bit_table[n];
      c->cbp_luma |= 1u << b;
    }
  }
  if (c->cbp_luma)
    dsp.idct4x4_add_16x16(recon[0], pred[0], &coefs[0][0]);
  else
    dsp.copy_packed_16x16(recon[0], 16, pred[0], 16);

  const uint8_t *const source[3] = {ctx->src[0], ctx->src[1], ctx->src[2]};
  const uint8_t *const prediction[3] = {pred[0], pred[1], pred[2]};
  inter_chroma_residual_encode(decision, c, source, ctx->chroma_qp, recon, prediction, levels);
}

int inter_mb_bits(EncInter *ctx) {
  ctx->resid_bits = 0;
  return 0;
}

}  // namespace oriel_ns
