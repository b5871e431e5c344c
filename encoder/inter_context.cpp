/*
 * Keeps one macroblock-level motion-search context. Its arena holds a private copy of the frame's
 * reference lists, zeroed motion fields for references 1 and up, two partition sets and four
 * prediction buffers. Calls go in order: inter_ctx_create once, inter_frame_start per frame to
 * bind the reconstruction, slice and lists, then per macroblock inter_mb_setup for QP, vector
 * limits and the P-skip predictor, and inter_mb_start for lambdas, costs, neighbours and cleared
 * results. inter_mb_start calls setup itself. The predictors, candidate lists and activity
 * measures read the macroblock cache, these fields and the source planes, and store their results
 * in the context.
 */
#include "inter_context.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/dsp.h"
#include "frame.h"
#include "geometry.h"
#include "lowres.h"
#include "mv_cost.h"
#include "reflist.h"
#include "slice.h"
#include "tool_config.h"
#include "tune.h"

namespace oriel_ns {
namespace {

// Bytes per motion-field entry; each field gets one extra entry in front as a guard.
constexpr int kVectorBytes = 4;
// INT16_MAX: with one frame thread no row bound applies.
constexpr int16_t kNoThreadLimit = 0x7fff;
// One 8x8 block with its two 4x4 chroma blocks.
constexpr int kSetLevels = 64 + 2 * 16;
constexpr int kSetPixels = 64 + 2 * 16;

// The fields are made at open for as many references as the tools search.
// The screen tune's fine-tune 1 searches one (at preset 9), but a
// reconfiguration may re-tune it to the screen tools, which search three, the
// count the parameter sets reserve there: the fields for them are kept.
int field_count_for(const oriel_param *param) {
  // A Ref of 0 or below still yields one field, and values above kMaxRefs are cut to kMaxRefs.
  const int refs = std::clamp(param->cfg->Ref, 1, kMaxRefs);
  if (tune_screen_fine_tune(*param) && refs == 1) return 3;
  return refs;
}

// Middle of three values: 3, 7, 5 gives max(3, min(7, 5)) = 5.
int median(int a, int b, int c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

// Median prediction at grid entry block with the partition's reference r;
// directional selects the 16x8 / 8x16 rules of the cached partition.
MotionVector predict(const MbCache *cache, int block, int width4, bool no_top_right, int r, bool directional) {
  const MotionVector *mv = cache->mv_cache[0];
  const int8_t *ref = cache->ref_cache[0];
  // On the eight-column grid, a is the left, b the top and d the top-left neighbour; c is the
  // top-right, width4 entries right of b, e.g. 5 for block 9 of a 16-wide partition.
  const int a = block - 1, b = block - 8, d = block - 9;
  int c = block - 8 + width4;
  if (no_top_right || ref[c] == kRefAbsent) c = d;

  // The upper 16x8 half (block 9) takes the top vector and the lower half the left one. The left
  // 8x16 half takes the left vector and the right half the top-right one. Each applies only when
  // that neighbour uses reference r.
  if (directional && cache->partition == kPart16x8) {
    if (block == 9 && ref[b] == r) return mv[b];
    if (block != 9 && ref[a] == r) return mv[a];
  } else if (directional && cache->partition == kPart8x16) {
    if (block == 9 && ref[a] == r) return mv[a];
    if (block != 9 && ref[c] == r) return mv[c];
  }

  // One bit per neighbour on the partition's reference: a single match
  // is taken as it is.
  const int ra = ref[a], rb = ref[b], rc = ref[c];
  // Exactly one match returns that vector. With no match, a present left beside an absent top and
  // top-right returns the left. Anything else takes the component-wise median.
  switch ((ra == r) | (rb == r) << 1 | (rc == r) << 2) {
    case 1:
      return mv[a];
    case 2:
      return mv[b];
    case 4:
      return mv[c];
    case 0:
      if (ra != kRefAbsent && rb == kRefAbsent && rc == kRefAbsent) return mv[a];
      break;
  }
  return MotionVector(median(mv[a].x, mv[b].x, mv[c].x), median(mv[a].y, mv[b].y, mv[c].y));
}

// Nothing of an earlier macroblock may pass for a result of this one.
void reset_partition_results(EncInter *ctx) {
  ctx->p8x8_cost = ctx->best_cost = kCostMax;
  for (int b = 0; b < 4; b++) {
    ctx->best8x8[b].cost = ctx->cost4x4[b] = ctx->cost8x4[b] = ctx->cost4x8[b] = kCostMax;
    ctx->best8x8[b].ref = 0;
    if (ctx->param->frame_threads > 1) ctx->best8x8[b].mv = MotionVector(0, 0);
  }
  for (int h = 0; h < 2; h++) ctx->best16x8[h].cost = ctx->best8x16[h].cost = kCostMax;
  ctx->rej16x8 = ctx->rej8x16 = ctx->skip_promoted = false;
  ctx->skip8x8 = false;
  ctx->try_intra = true;
  ctx->skip_subpel = false;
  const MotionVector zero(0, 0);
  if (ctx->cfg->CrossDeltaMV)
    for (auto &row : ctx->mvd8x8_stat) std::fill(row, row + 4, zero);
  std::fill(ctx->mvd16x16_stat, ctx->mvd16x16_stat + 3, zero);
  std::fill(ctx->mv16x16_stat, ctx->mv16x16_stat + 3, zero);
  ctx->last_search_mv = zero;
  ctx->last_search_cost = kCostMax;
}

// Converts quarter-sample limits to whole samples, moved 6 samples inward: -400 gives -100 + 6 =
// -94, and 400 gives 94.
int16_t fpel_min(int16_t me) { return int16_t((me >> 2) + 6); }
int16_t fpel_max(int16_t me) { return int16_t((me >> 2) - 6); }

// A limit worked out in full width, stored in a 16-bit component. Far from
// the opposite edge of a picture over 8176 samples the window reaches beyond
// the 16-bit range; no vector lies out there, so the end of the range limits
// just as much.
int16_t limit16(int64_t limit) { return int16_t(std::clamp<int64_t>(limit, INT16_MIN, INT16_MAX)); }

}  // namespace

EncInter *inter_ctx_create(const oriel_param *param, const PartitionTree *partition_tree,
                           const EncSizeAndPos *geometry, const PicParamSet *pps, MbCache *mb_cache,
                           SwapBuffer *swap, uint8_t *const src[3], uint8_t *nb_stats,
                           CabacCostState *cabac_cost, const MvCostTable *mv_cost) {
  EncInter *ctx = new EncInter{};
  ctx->param = param;
  ctx->cfg = param->cfg;
  ctx->partition_tree = partition_tree;
  ctx->geometry = geometry;
  ctx->pps = pps;
  ctx->cache = mb_cache;
  ctx->swap = swap;
  for (int p = 0; p < 3; p++) ctx->src[p] = src[p];
  ctx->nb_stats = nb_stats;
  ctx->cabac_cost = cabac_cost;
  ctx->mv_cost = mv_cost;

  // Entry 0 of list 0 is the reconstruction's own field, taken per frame.
  const int fields = field_count_for(param);
  // ref_mv_field[r] starts kVectorBytes into this block, so index -1, used for an absent
  // neighbour, reads the guard entry that this memset zeroes.
  const int field_bytes = (geometry->mb_count + 1) * kVectorBytes;
  EncMemory &a = ctx->arena;
  a.reserve(sizeof(RefLists));
  for (int r = 1; r < fields; r++) a.reserve(field_bytes);
  a.reserve(2 * kSetLevels * sizeof(int16_t));
  a.reserve(4 * kSetPixels);
  a.reserve(2 * 256 + 2 * 128);
  a.commit("EncInter");
  ctx->frame_ref_lists = a.get<RefLists>();
  ctx->field_count = fields;
  for (int r = 1; r < fields; r++) {
    auto *field = a.get<uint8_t>();
    std::memset(field, 0, size_t(field_bytes));
    ctx->ref_mv_field[r] = reinterpret_cast<MotionVector *>(field + kVectorBytes);
  }
  auto *levels = a.get<int16_t>();
  uint8_t *pixels = a.get<uint8_t>();
  // Set i has its levels at 96 i and its two pixel blocks at 96 i and 96 (2 + i), within the 4 *
  // kSetPixels reserved above.
  for (int i = 0; i < 2; i++)
    ctx->part_set[i] = {levels + kSetLevels * i, pixels + kSetPixels * i, pixels + kSetPixels * (2 + i)};
  uint8_t *buffers = a.get<uint8_t>();
  // Two 256-byte luma buffers at 0 and 256 and two 128-byte chroma buffers at 512 and 640 fill the
  // 768 bytes reserved.
  for (int i = 0; i < 2; i++) {
    ctx->pred_buf_luma[i] = buffers + 256 * i;
    ctx->pred_buf_chroma[i] = buffers + 512 + 128 * i;
  }
  // The stride is four macroblocks wider than the picture: mb_width 120 gives 1984 luma and 992
  // chroma.
  ctx->luma_stride = (geometry->mb_width + 4) * 16;
  ctx->chroma_stride = ctx->luma_stride / 2;
  ctx->tmvp_cut_poc = -1;
  return ctx;
}

void inter_ctx_destroy(EncInter *ctx) {
  aligned_free(ctx->arena.base);
  delete ctx;
}

bool inter_mv_budget(const EncInter *ctx) {
  return ctx->cfg->Sub8x8PartLimit || ctx->cfg->LevelIdc >= kLevelMvsPer2Mb;
}

ComFdec *inter_ref(const EncInter *ctx, int r) { return ctx->frame_ref_lists->list[0][r]; }

void inter_frame_start(EncInter *ctx, const InputFrame *input_frame, ComFdec *recon, const SliceContext *slice,
                       const RefLists *frame_ref_lists) {
  ctx->input_frame = input_frame;
  ctx->recon = recon;
  ctx->slice = slice;
  *ctx->frame_ref_lists = *frame_ref_lists;
  ctx->ref_count = slice->slice_type == kSliceI ? 0 : std::min(frame_ref_lists->count[0], ctx->field_count);
  if (ctx->ref_count > 0) {
    // Field 0 is the reconstruction's own field. Only mb_count entries are cleared, so the guards
    // zeroed at create stay zero.
    ctx->ref_mv_field[0] = recon->mv_field;
    for (int r = 0; r < ctx->ref_count; r++)
      std::memset(ctx->ref_mv_field[r], 0, size_t(ctx->geometry->mb_count) * kVectorBytes);
  }
  for (int r = 0; r < ctx->ref_count; r++) {
    const ComFdec *ref = inter_ref(ctx, r);
    EncInter::RefPlanes &planes = ctx->ref_planes[r];
    planes.luma[0] = ref->luma->origin;
    // luma[0] is the full-sample plane and luma[1..3] are the reference's three half-sample
    // planes.
    for (int i = 0; i < 3; i++) planes.luma[i + 1] = ref->hpel[i]->origin;
    for (int c = 0; c < 2; c++) planes.chroma[c] = ref->plane[1 + c]->origin;
  }

  const int opt = ctx->cfg->OptTMVP;
  const ComLowres *lowres = input_frame->lowres;
  // tmvp_cut_poc persists across frames. Once a frame's average lowres inter cost exceeds OptTMVP,
  // inter_candidates drops temporal candidates from references before that frame.
  if (lowres && lowres->avg_inter_cost > opt) ctx->tmvp_cut_poc = input_frame->poc;
  ctx->tmvp_cut_frame = opt != 0 && ctx->tmvp_cut_poc == input_frame->poc;
  ctx->mb_started = ctx->mb_setup = ctx->row_limits_valid = false;
  ctx->ref0_16x16_cost = -1;
  // The last macroblock of the picture before is coded by another context
  // with frame threads: assume it took as many vectors as one may.
  ctx->prev_mv_count = kMaxMvsPerMb;
}

void inter_mb_setup(EncInter *ctx, int mb_x, int mb_y, int qp, int chroma_qp) {
  if (ctx->mb_setup) return;
  ctx->subpel_memo.next_macroblock();
  const EncSizeAndPos *g = ctx->geometry;
  const int range = ctx->cfg->MvRange;
  ctx->qp = static_cast<uint8_t>(qp);
  ctx->chroma_qp = static_cast<uint8_t>(chroma_qp);
  // Limits are in quarter samples (fpel_min shifts by 2). For mb_x = 2, -96 - 128 = -224 reaches
  // the 32 samples to the left edge plus 24; the maximum reaches 8 samples past the right edge.
  ctx->mv_min.x = limit16(-96 - 64 * mb_x);
  ctx->mv_max.x = limit16(64 * (g->mb_width - mb_x) + 32);

  // Vertical limits use the mb_y of the first setup after inter_frame_start clears
  // row_limits_valid, and are kept for the macroblocks that follow.
  if (!ctx->row_limits_valid) {
    ctx->row_limits_valid = true;
    ctx->mv_min.y = limit16(-96 - 64 * mb_y);
    ctx->mv_max.y = limit16(64 * (g->mb_height - mb_y) + 32);
    // Frame threads: the references are only sure to be final the frame's
    // rows ahead.
    ctx->thread_max_y = kNoThreadLimit;
    if (ctx->param->frame_threads > 1) {
      // With ref_rows_ahead 2 the bound is 128 - 16 = 112 quarter samples, 28 samples below the
      // macroblock's top.
      ctx->thread_max_y = limit16(64 * int64_t(ctx->recon->ref_rows_ahead) - 16);
      ctx->mv_max.y = std::min(ctx->mv_max.y, ctx->thread_max_y);
    }
    // MvRange 512 narrows the search window to -2048 .. 2047 quarter samples.
    ctx->mv_min_me.y = int16_t(std::max(ctx->mv_min.y, int16_t(-4 * range)));
    ctx->mv_max_me.y = int16_t(std::min<int>(ctx->mv_max.y, 4 * range - 1));
    ctx->mv_min_fpel.y = fpel_min(ctx->mv_min_me.y);
    ctx->mv_max_fpel.y = fpel_max(ctx->mv_max_me.y);
  }

  ctx->mb_x = mb_x;
  ctx->mb_y = mb_y;
  ctx->pix_x = 16 * mb_x;
  ctx->pix_y = 16 * mb_y;
  ctx->mb_index = mb_x + mb_y * g->mb_width;
  ctx->lowres = inter_lowres_costs(ctx->input_frame, ctx->mb_index);
  ctx->luma_offset = ctx->pix_y * ctx->luma_stride + ctx->pix_x;
  ctx->chroma_offset = (ctx->pix_y >> g->log2_subsample[1]) * ctx->chroma_stride + (ctx->pix_x >> g->log2_subsample[1]);

  ctx->pskip_mv = predict_mv_pskip(ctx);
  ctx->fast_pskip_done = false;
  ctx->pskip_sad = 0;
  ctx->pskip_sad_luma_only = false;
  ctx->pskip_chroma_sad = kCostMax;
  ctx->priced_qp = kNotPriced;
  ctx->mb_mad_measured = false;
  ctx->mb_setup = true;
}

void inter_mb_start(EncInter *ctx, int mb_x, int mb_y, const InterMbInputs &in) {
  if (ctx->mb_started) return;
  inter_mb_setup(ctx, mb_x, mb_y, in.qp, in.chroma_qp);
  ctx->lambda = in.lambda;
  ctx->lambda2 = in.lambda2;
  ctx->writer_states = in.writer_states;
  ctx->simple_rdo = in.simple_rdo;
  ctx->no_bits_rdo = in.no_bits_rdo;
  ctx->chroma_weight = in.chroma_weight;
  ctx->mb_category = in.mb_category;

  // If setup already ran for this macroblock, costs use the QP stored there, not in.qp.
  const int q = ctx->qp;
  ctx->mv_cost_row = ctx->mv_cost->mv_row[q];
  const int active = ctx->slice->num_ref_idx_l0_active;
  // One active reference picks column 0, two pick column 1, and three or more pick column 2.
  ctx->ref_cost_l0 = ctx->mv_cost->ref_cost[q][std::clamp(active - 1, 0, 2)];

  const int range = ctx->cfg->MvRange;
  ctx->mv_min_me.x = int16_t(std::max<int>(ctx->mv_min.x, -4 * range));
  ctx->mv_max_me.x = int16_t(std::min<int>(ctx->mv_max.x, 4 * range - 1));
  ctx->mv_min_fpel.x = fpel_min(ctx->mv_min_me.x);
  ctx->mv_max_fpel.x = fpel_max(ctx->mv_max_me.x);

  const EncSizeAndPos *g = ctx->geometry;
  const int i = ctx->mb_index, w = g->mb_width;
  // Neighbour order is left, top, top-left, top-right; -1 marks one outside the picture, and
  // inter_candidates then reads the field's guard entry.
  ctx->nb_index[0] = mb_x >= 1 ? i - 1 : -1;
  ctx->nb_index[1] = mb_y >= 1 ? i - w : -1;
  ctx->nb_index[2] = mb_x >= 1 && mb_y >= 1 ? i - w - 1 : -1;
  ctx->nb_index[3] = mb_x < w - 1 && mb_y >= 1 ? i - w + 1 : -1;
  ctx->best16x16.ref = 0;
  ctx->best16x16.mv = MotionVector(0, 0);
  ctx->best16x16.cost = kCostMax;

  // With FastPath8x8 set, the 8x8 and sub-8x8 results from before are not reset here.
  if (!ctx->cfg->FastPath8x8) reset_partition_results(ctx);
  ctx->best_inter_cost = kCostMax;
  ctx->best_inter_type = kMbNone;
  ctx->chroma_kept = true;
  ctx->mb_started = true;
}

MotionVector predict_mv_median(const MbCache *cache, int block, int width4, bool no_top_right) {
  return predict(cache, block, width4, no_top_right, cache->ref_cache[0][block], true);
}

MotionVector predict_mv_16x16(const EncInter *ctx, int ref) { return predict(ctx->cache, 9, 4, false, ref, false); }

MotionVector predict_mv_pskip(const EncInter *ctx) {
  const int8_t *ref = ctx->cache->ref_cache[0];
  const MotionVector *mv = ctx->cache->mv_cache[0];
  const int left = grid8(1, 0), top = grid8(0, 1);
  const MotionVector zero(0, 0);
  // Returns the zero vector when the left or top entry is absent, or when either uses reference 0
  // with a zero vector; otherwise returns the 16x16 prediction on reference 0.
  if (ref[left] == kRefAbsent || ref[top] == kRefAbsent) return zero;
  if ((ref[left] == 0 && mv[left] == zero) || (ref[top] == 0 && mv[top] == zero)) return zero;
  return predict_mv_16x16(ctx, 0);
}

// Appends from *count: up to four spatial, one lowres and three temporal vectors, so the list
// needs room for 8 entries past *count.
void inter_candidates(const EncInter *ctx, int r, MotionVector *list, int *count) {
  const MotionVector *field = ctx->ref_mv_field[r];
  int n = *count;
  // Spatial neighbours; an absent one reads the field's guard entry, 0.
  if (!ctx->cfg->MvCandExtra || !mb_class_is_intra(ctx->cache->class_left)) list[n++] = field[ctx->nb_index[0]];
  for (int i = 1; i < 4; i++) list[n++] = field[ctx->nb_index[i]];

  if (r == 0 && ctx->lowres.known) list[n++] = MotionVector(2 * ctx->lowres.mv.x, 2 * ctx->lowres.mv.y);

  const ComFdec *r0 = inter_ref(ctx, 0);
  const ComFdec *target = inter_ref(ctx, r);
  const EncToolConfig *cfg = ctx->cfg;
  // Temporal candidates come from reference 0's stored field at this macroblock and at the ones
  // right of and below it, and only when reference 0 itself had list-0 references.
  if (r0->ref_count[0] > 0 && !ctx->tmvp_cut_frame && (!cfg->OptTMVP || target->poc >= ctx->tmvp_cut_poc)) {
    const int scale = (ctx->input_frame->poc - target->poc) * r0->poc_scale;
    const EncSizeAndPos *g = ctx->geometry;
    const int i = ctx->mb_index;
    const int at[3] = {i, ctx->mb_x < g->mb_width - 1 ? i + 1 : -1, ctx->mb_y < g->mb_height - 1 ? i + g->mb_width : -1};
    for (int j : at) {
      if (j < 0) continue;
      const int type = r0->mb_type[j];
      if ((cfg->MvCandExtra || cfg->OptTMVP) && type <= kMbIPcm) continue;
      const MotionVector v = r0->mv_field[j];
      // Scales with rounding by 256: v.x = 10 with scale 384 gives (3840 + 128) >> 8 = 15.
      list[n++] = MotionVector((v.x * scale + 128) >> 8, (v.y * scale + 128) >> 8);
    }
  }
  *count = n;
}

// Sums the L1 distances between consecutive entries, so fewer than two entries give 0: (0,0),
// (3,-1), (3,2) gives 4 + 3 = 7.
int mv_list_spread(const MotionVector *list, int n) {
  int sum = 0;
  for (int i = 0; i + 1 < n; i++) sum += std::abs(list[i].x - list[i + 1].x) + std::abs(list[i].y - list[i + 1].y);
  return sum;
}

// Stores the mean absolute deviation of the 16x16 source luma and marks it measured;
// inter_mb_setup clears the mark.
int inter_mb_activity(EncInter *ctx) {
  const int mean = g_dsp.mean_16x16(ctx->src[0]);
  ctx->mb_mad = g_dsp.mad_16x16(ctx->src[0], mean);
  ctx->mb_mad_measured = true;
  return ctx->mb_mad;
}

LowresMbCosts inter_lowres_costs(const InputFrame *frame, int mb_index) {
  const ComLowres *lowres = frame->lowres;
  if (!lowres || lowres->mvs[0][0].x == kLowresMvUnset) return {false, false, 0, 0, MotionVector(0, 0)};
  // Rows whose parity equals copied_row_parity are reported as not measured.
  const bool measured = (mb_index / lowres->mb_width) % 2 != lowres->copied_row_parity;
  return {true, measured, lowres->intra_cost[mb_index], lowres->mv_costs[0][mb_index], lowres->mvs[0][mb_index]};
}

int inter_8x8_activity(EncInter *ctx) {
  // Without Mad8x8SkipThres, the means left by earlier inter_block_activity calls are used as they
  // stand.
  if (ctx->cfg->Mad8x8SkipThres)
    for (int b = 0; b < 4; b++) inter_block_activity(ctx, b);
  // Means 10, 20, 30, 40 average 25 and give a spread of 15 + 5 + 5 + 15 = 40.
  const int avg = (ctx->block_mean[0] + ctx->block_mean[1] + ctx->block_mean[2] + ctx->block_mean[3]) >> 2;
  int spread = 0;
  for (int b = 0; b < 4; b++) spread += std::abs(ctx->block_mean[b] - avg);
  ctx->mean_spread = spread;
  return spread;
}

int inter_block_activity(EncInter *ctx, int block) {
  // The source stride is 16, so block 3 starts at 8 + 128 = 136.
  const uint8_t *p = ctx->src[0] + 8 * (block & 1) + 8 * 16 * (block >> 1);
  ctx->block_mean[block] = g_dsp.mean_8x8(p);
  ctx->block_mad[block] = g_dsp.mad_8x8(p, ctx->block_mean[block]);
  return ctx->block_mad[block];
}

}  // namespace oriel_ns
