#include "inter_context.h"

#include <algorithm>

namespace oriel_ns {

EncInter *inter_ctx_create(const oriel_param *param, const PartitionTree *partition_tree,
                           const EncSizeAndPos *geometry, const PicParamSet *pps, MbCache *mb_cache,
                           SwapBuffer *swap, uint8_t *const src[3], uint8_t *nb_stats,
                           CabacCostState *cabac_cost, const MvCostTable *mv_cost) {
  EncInter *ctx = new EncInter{};
  ctx->param = param;
  ctx->partition_tree = partition_tree;
  ctx->geometry = geometry;
  ctx->pps = pps;
  ctx->cache = mb_cache;
  ctx->swap = swap;
  for (int p = 0; p < 3; p++) ctx->src[p] = src[p];
  ctx->nb_stats = nb_stats;
  ctx->cabac_cost = cabac_cost;
  ctx->mv_cost = mv_cost;
  return ctx;
}

void inter_ctx_destroy(EncInter *ctx) { delete ctx; }

void inter_frame_start(EncInter *ctx, const InputFrame *input_frame, ComFdec *recon, const RefLists *frame_ref_lists) {
  ctx->input_frame = input_frame;
  ctx->recon = recon;
  ctx->frame_ref_lists = frame_ref_lists;
  ctx->mb_started = ctx->mb_setup = ctx->row_limits_valid = false;
}

void inter_mb_setup(EncInter *ctx, int mb_x, int mb_y, int qp, int chroma_qp) {
  if (ctx->mb_setup) return;
  ctx->mb_x = mb_x;
  ctx->mb_y = mb_y;
  ctx->qp = static_cast<uint8_t>(qp);
  ctx->chroma_qp = static_cast<uint8_t>(chroma_qp);
  ctx->row_limits_valid = true;
  ctx->mb_setup = true;
}

namespace {

int median(int a, int b, int c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

}  // namespace

MotionVector predict_mv_median(const MbCache *cache, int block, int width4, bool no_top_right) {
  const MotionVector *mv = cache->mv_cache[0];
  const int8_t *ref = cache->ref_cache[0];
  const int a = block - 1, b = block - 8, d = block - 9;
  int c = block - 8 + width4;
  if (no_top_right || ref[c] == kRefAbsent) c = d;
  const int r = ref[block];

  if (cache->partition == kPart16x8) {
    if (block == 9 && ref[b] == r) return mv[b];
    if (block != 9 && ref[a] == r) return mv[a];
  } else if (cache->partition == kPart8x16) {
    if (block == 9 && ref[a] == r) return mv[a];
    if (block != 9 && ref[c] == r) return mv[c];
  }

  const int matches = (ref[a] == r) + (ref[b] == r) + (ref[c] == r);
  if (matches == 1) return ref[a] == r ? mv[a] : ref[b] == r ? mv[b] : mv[c];
  if (matches == 0 && ref[a] != kRefAbsent && ref[b] == kRefAbsent && ref[c] == kRefAbsent) return mv[a];
  return MotionVector(median(mv[a].x, mv[b].x, mv[c].x), median(mv[a].y, mv[b].y, mv[c].y));
}

}  // namespace oriel_ns
