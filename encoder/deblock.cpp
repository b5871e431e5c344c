// Edge order of the standard: vertical edges left to right (the macroblock
// edge first), then horizontal edges top to bottom.
#include "deblock.h"

#include <algorithm>
#include <cstring>

#include "common/deblock_kernels.h"
#include "common/dsp.h"
#include "log.h"
#include "param_sets.h"
#include "tool_config.h"

namespace oriel_ns {
namespace {

// The two-bit field at each 4x4 block's position in nz_mask, used to read and clear one block's
// code.
constexpr uint64_t kCodeMask = 3;

// QP that the decoder holds for the macroblock.
int filter_qp(const MbCache *c, int cbp_bits) {
  if (c->mb_type == kMbI16x16) {
    // An empty Intra 16x16 macroblock above its predictor codes a QP delta
    // of 0 and so keeps the predictor's QP.
    if (cbp_bits == 0) return std::min(c->qp, c->last_qp);
    return c->qp;
  }
  // Other macroblocks keep their own QP only when luma or chroma is coded. Otherwise the decoder
  // still holds last_qp: qp 30 with last_qp 28 and no coded block pattern gives 28.
  return c->cbp_luma || c->cbp_chroma ? c->qp : c->last_qp;
}

// Packs luma cbp into bits 0 to 3, chroma cbp from bit 4, and plane p's DC bit (nz_mask[p] at
// kNzDcBit) into bit 8 + p. Luma 5, chroma 2 and a plane-0 DC give 5 | 32 | 256 = 293.
int packed_cbp(const MbCache *c) {
  int bits = static_cast<int>(c->cbp_luma) | c->cbp_chroma << 4;
  for (int p = 0; p < 3; p++) bits |= static_cast<int>((c->nz_mask[p] >> kNzDcBit) & 1) << (8 + p);
  return bits;
}

// CAVLC codes an 8x8 transform block as four interleaved 4x4 parts, each
// with its own code; the filter needs the 8x8 block's status in all four.
void spread_8x8_codes(MbCache *c) {
  uint64_t &mask = c->nz_mask[0];
  for (int b = 0; b < 4; b++) {
    // For quadrant b the four fields lie at rows 1 + 2(b >> 1) and the next, and columns 1 + 2(b &
    // 1) and the next, in nz_bit's grid. If any field is nonzero all four become 1, otherwise all
    // become 0.
    const int row = 1 + 2 * (b >> 1), col = 1 + 2 * (b & 1);
    const int bits[4] = {nz_bit(row, col), nz_bit(row, col + 1), nz_bit(row + 1, col), nz_bit(row + 1, col + 1)};
    bool any = false;
    for (int bit : bits) any |= ((mask >> bit) & kCodeMask) != 0;
    for (int bit : bits) mask = (mask & ~(kCodeMask << bit)) | (static_cast<uint64_t>(any) << bit);
  }
}

void compute_strengths(DeblockContext *ctx, bool intra) {
  MbCache *c = ctx->cache;
  if (intra) {
    // Intra macroblocks get strength 3 on every edge segment, and run's inner edges then filter
    // with those strengths.
    std::memset(ctx->bs, 3, sizeof ctx->bs);
    return;
  }
  // With the 8x8 transform and the low three bits of cbp_luma all set, every strength is 2 and the
  // strength kernel is not called.
  if (c->transform_8x8 && (c->cbp_luma & 7) == 7) {
    std::memset(ctx->bs, 2, sizeof ctx->bs);
    return;
  }
  // The spread codes are needed only for CAVLC with the 8x8 transform enabled in the PPS and used
  // by this macroblock.
  if (!ctx->pps->entropy_coding_mode_flag && ctx->pps->transform_8x8_mode_flag && c->transform_8x8)
    spread_8x8_codes(c);
  // The kernel takes the 64-bit mask as two 32-bit halves, low half first, along with ref_cache[0]
  // and mv_cache[0] viewed as pairs of int16.
  const uint32_t halves[2] = {static_cast<uint32_t>(c->nz_mask[0]), static_cast<uint32_t>(c->nz_mask[0] >> 32)};
  static_assert(sizeof(MotionVector) == 2 * sizeof(int16_t), "vectors are two 16-bit components");
  g_dsp.deblock_strength(reinterpret_cast<uint8_t(*)[16]>(ctx->bs), halves, c->ref_cache[0],
                         reinterpret_cast<const int16_t(*)[2]>(c->mv_cache[0]));
}

struct EdgeKernels {
  DeblockEdgeFn luma, chroma;
  DeblockIntraEdgeFn luma_intra, chroma_intra;
};

// One direction of the macroblock: dir 0 vertical edges, 1 horizontal.
struct DirectionFilter {
  DeblockContext *ctx;
  int dir;
  EdgeKernels k;
  int luma_step, chroma_step;  // offset of edge 1 (4 samples) / chroma edge (4 samples) in its plane

  bool any_strength(int edge) const {
    const uint8_t *s = ctx->bs[dir][edge];
    return s[0] | s[1] | s[2] | s[3];
  }

  // Filters luma edge `edge` at edge * luma_step. alpha comes from qp_avg plus the A offset and
  // beta from qp_avg plus the B offset; if either is 0, nothing is filtered. Each 4-sample segment
  // gets the tc0 entry for its strength.
  void normal_luma(int edge, int qp_avg) const {
    const int index_a = qp_avg + ctx->alpha_offset;
    const int alpha = deblock_alpha(index_a), beta = deblock_beta(qp_avg + ctx->beta_offset);
    if (!alpha || !beta) return;
    const int8_t *tc0 = deblock_tc0(index_a);
    int8_t tc[4];
    for (int i = 0; i < 4; i++) tc[i] = tc0[ctx->bs[dir][edge][i]];
    k.luma(ctx->luma_ptr + edge * luma_step, ctx->luma_stride, alpha, beta, tc);
  }

  // Chroma edge at chroma sample 4 * chroma_edge, with the strengths of luma edge `edge`.
  void normal_chroma(int chroma_edge, int edge, int qpc_avg) const {
    const int index_a = qpc_avg + ctx->alpha_offset;
    const int alpha = deblock_alpha(index_a), beta = deblock_beta(qpc_avg + ctx->beta_offset);
    if (!alpha || !beta) return;
    const int8_t *tc0 = deblock_tc0(index_a);
    int8_t tc[4];
    // The chroma clip is the luma tc0 value plus 1, and Cb and Cr use the same values.
    for (int i = 0; i < 4; i++) tc[i] = static_cast<int8_t>(tc0[ctx->bs[dir][edge][i]] + 1);
    const int offset = chroma_edge * chroma_step;
    k.chroma(ctx->cb_ptr + offset, ctx->chroma_stride, alpha, beta, tc);
    k.chroma(ctx->cr_ptr + offset, ctx->chroma_stride, alpha, beta, tc);
  }

  // Runs the intra kernels on the macroblock edge only, at offset 0. Luma and chroma are each
  // gated by their own alpha and beta.
  void strong(int qp_avg, int qpc_avg) const {
    const int alpha = deblock_alpha(qp_avg + ctx->alpha_offset), beta = deblock_beta(qp_avg + ctx->beta_offset);
    if (alpha && beta) k.luma_intra(ctx->luma_ptr, ctx->luma_stride, alpha, beta);
    const int alpha_c = deblock_alpha(qpc_avg + ctx->alpha_offset);
    const int beta_c = deblock_beta(qpc_avg + ctx->beta_offset);
    if (alpha_c && beta_c) {
      k.chroma_intra(ctx->cb_ptr, ctx->chroma_stride, alpha_c, beta_c);
      k.chroma_intra(ctx->cr_ptr, ctx->chroma_stride, alpha_c, beta_c);
    }
  }

  void run(bool has_neighbour, int neighbour_qp, int neighbour_class, bool intra, int q, int qc, bool inner,
           bool transform_8x8) const {
    if (has_neighbour) {
      // Averages round up: neighbour QP 30 and q 33 give 32. For chroma, only the neighbour QP
      // goes through chroma_qp_row, since qc is already mapped.
      const int qp_avg = (neighbour_qp + q + 1) >> 1;
      const int qpc_avg = (qc + ctx->chroma_qp_row[neighbour_qp] + 1) >> 1;
      // Intra on either side takes the strong filter whatever bs holds. Otherwise edge 0 is
      // filtered only when one of its segments has a nonzero strength.
      if (intra || mb_class_is_intra(neighbour_class)) {
        strong(qp_avg, qpc_avg);
      } else if (any_strength(0)) {
        normal_luma(0, qp_avg);
        normal_chroma(0, 0, qpc_avg);
      }
    }
    if (!inner) return;
    for (int edge = 1; edge < 4; edge++) {
      // Inner edges use q without averaging, and with the 8x8 transform only edge 2 is filtered.
      // Chroma's one inner edge, at chroma sample 4, is filtered with luma edge 2's strengths.
      if ((transform_8x8 && edge != 2) || !any_strength(edge)) continue;
      normal_luma(edge, q);
      if (edge == 2) normal_chroma(1, edge, qc);
    }
  }
};

}  // namespace

bool deblock_settings_supported(const oriel_param &param) {
  const EncToolConfig &c = *param.cfg;
  // Supported when the filter is off, or when neither the fast 8x8 path nor CAVLC with the 8x8
  // transform is on.
  if (!c.Deblock || !(c.FastPath8x8 || (!c.Cabac && c.Transform8x8))) return true;
  oriel_log(&param, ORIEL_LOG_ERROR, "deblocking is not supported with the fast 8x8 path or with CAVLC and the 8x8 transform\n");
  return false;
}

DeblockContext *deblock_ctx_create(int luma_stride, int chroma_stride) {
  // Value-initialised, so the links and plane pointers stay null until deblock_frame_start and the
  // load set them.
  auto *ctx = new DeblockContext{};
  ctx->luma_stride = luma_stride;
  ctx->chroma_stride = chroma_stride;
  return ctx;
}

void deblock_ctx_destroy(DeblockContext *ctx) { delete ctx; }

void deblock_frame_start(DeblockContext *ctx, MbCache *cache, ComFdec *recon, const uint8_t *chroma_qp_row,
                         const PicParamSet *pps, int alpha_offset, int beta_offset) {
  ctx->cache = cache;
  ctx->recon = recon;
  ctx->chroma_qp_row = chroma_qp_row;
  ctx->pps = pps;
  ctx->alpha_offset = alpha_offset;
  ctx->beta_offset = beta_offset;
  // With no offsets the threshold is 15. Alpha offset 2, beta offset 4 and chroma offset 0 give 15
  // - 0 - 2 = 13. A negative chroma offset counts as 0.
  ctx->qp_threshold = 15 - std::max(0, pps->chroma_qp_index_offset) - std::min(alpha_offset, beta_offset);
}

void deblock_macroblock(DeblockContext *ctx, int neighbour_flags) {
  MbCache *c = ctx->cache;
  // Strengths start at zero for each macroblock before compute_strengths fills them.
  std::memset(ctx->bs, 0, sizeof ctx->bs);
  const int cbp = packed_cbp(c);
  const int q = filter_qp(c, cbp);
  const int qc = ctx->chroma_qp_row[q];
  const bool intra = c->mb_type < kMbP16x16;
  // Inner edges are skipped for a non-intra 16x16 partition with nothing coded, DC bits included,
  // or when q is at or below qp_threshold.
  const bool inner = !((c->partition == kPart16x16 && cbp == 0 && !intra) || q <= ctx->qp_threshold);
  compute_strengths(ctx, intra);

  const DspFunctions &d = g_dsp;
  // Vertical edges step 4 samples and horizontal edges step 4 rows.
  const DirectionFilter vertical{ctx, 0, {d.deblock_luma_vedge, d.deblock_chroma_vedge, d.deblock_luma_intra_vedge,
                                          d.deblock_chroma_intra_vedge}, 4, 4};
  const DirectionFilter horizontal{ctx, 1, {d.deblock_luma_hedge, d.deblock_chroma_hedge,
                                            d.deblock_luma_intra_hedge, d.deblock_chroma_intra_hedge},
                                   4 * ctx->luma_stride, 4 * ctx->chroma_stride};
  // Vertical edges run before horizontal ones. Without a left neighbour, edge 0 is left alone, but
  // the inner edges still run.
  vertical.run(neighbour_flags & kNeighbourLeft, c->qp_left, c->class_left, intra, q, qc, inner, c->transform_8x8);
  horizontal.run(neighbour_flags & kNeighbourTop, c->qp_top, c->class_top, intra, q, qc, inner, c->transform_8x8);
}

}  // namespace oriel_ns
