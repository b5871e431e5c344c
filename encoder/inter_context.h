// Inter analysis context of a macroblock context: links, per-frame inputs and
// the per-macroblock set-up. The searches build on this record.
#ifndef ORIEL_INTER_CONTEXT_H
#define ORIEL_INTER_CONTEXT_H

#include <cstdint>

#include "mb_context_types.h"
#include "oriel.h"

namespace oriel_ns {

struct PartitionTree;
struct EncSizeAndPos;
struct PicParamSet;
struct SwapBuffer;
struct CabacCostState;
struct MvCostTable;
struct InputFrame;
struct ComFdec;
struct RefLists;

struct EncInter {
  // Links set at creation.
  const oriel_param *param;
  const PartitionTree *partition_tree;
  const EncSizeAndPos *geometry;
  const PicParamSet *pps;
  MbCache *cache;
  SwapBuffer *swap;
  uint8_t *src[3];
  uint8_t *nb_stats;
  CabacCostState *cabac_cost;
  const MvCostTable *mv_cost;
  // Per frame.
  const InputFrame *input_frame;
  ComFdec *recon;
  const RefLists *frame_ref_lists;
  // Per macroblock.
  int32_t mb_x, mb_y;
  uint8_t qp, chroma_qp;
  bool mb_started, mb_setup, row_limits_valid;
};

EncInter *inter_ctx_create(const oriel_param *param, const PartitionTree *partition_tree,
                           const EncSizeAndPos *geometry, const PicParamSet *pps, MbCache *mb_cache,
                           SwapBuffer *swap, uint8_t *const src[3], uint8_t *nb_stats,
                           CabacCostState *cabac_cost, const MvCostTable *mv_cost);
void inter_ctx_destroy(EncInter *ctx);
void inter_frame_start(EncInter *ctx, const InputFrame *input_frame, ComFdec *recon, const RefLists *frame_ref_lists);
// Idempotent per macroblock.
void inter_mb_setup(EncInter *ctx, int mb_x, int mb_y, int qp, int chroma_qp);

// List-0 median prediction of the partition whose first 4x4 block is entry
// `block` of the eight-column grid, width4 4x4 blocks wide.
MotionVector predict_mv_median(const MbCache *cache, int block, int width4, bool no_top_right);

}  // namespace oriel_ns

#endif
