// Inter analysis context of a macroblock context: links, per-frame inputs,
// the per-macroblock windows and predictors, the search records and the
// candidate buffers that the searches, the skip tests and the inter coding
// share.
#ifndef ORIEL_INTER_CONTEXT_H
#define ORIEL_INTER_CONTEXT_H

#include <cassert>
#include <cstddef>
#include <cstdint>

#include "mb_context_types.h"
#include "memory.h"
#include "oriel.h"
#include "tool_config.h"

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
struct SliceContext;

constexpr int kMaxRefs = 16;
// At levels 3.1 and above two consecutive macroblocks may carry at most 16
// vectors; the sub-8x8 budget never gives one macroblock more than 12, so
// that the next one always has room for a P8x8.
constexpr int kMaxMvsPer2Mb = 16;
constexpr int kMaxMvsPerMb = 12;
constexpr int kLevelMvsPer2Mb = 31;  // the first level_idc with that limit

// What the lookahead found for a macroblock against the previous picture.
// Before it has estimated the picture, nothing is known and the decisions
// that rest on these values analyse rather than take their shortcuts.
struct LowresMbCosts {
  bool known;
  bool measured;  // its own costs, not a copy of the row below's
  int32_t intra_cost, inter_cost;
  MotionVector mv;  // lowres quarter-pel
};

// Search record of one partition against one reference.
struct MeBlock {
  int32_t k;                        // block-size index, 16x16 .. 4x4
  const uint8_t *ref_planes[4];     // full-pel, horizontal, vertical, centre half-pel
  const uint8_t *ref_chroma[2];     // Cb, Cr at the partition's chroma position
  bool hpel;                        // this reference's half-pel planes hold its interpolation
  const uint8_t *fenc;              // source luma, stride 16
  const uint8_t *fenc_cb, *fenc_cr; // source chroma, stride 8
  const uint16_t *cost_x, *cost_y;  // vector cost rows, centred on the predictor
  int8_t ref;
  uint8_t x4, y4;  // place in the macroblock's grid of 4x4 blocks
  MotionVector pred;
  MotionVector mv;  // full-pel while the integer patterns run, quarter-pel on return
  int32_t cost;     // distortion plus vector cost
  int32_t mv_cost;
};

// Sub-pel measures of the macroblock kept for the partitions inside the one
// measured: SATD and the chroma metric are sums over 4x4 blocks, so the
// values of each 4x4 block at a vector on a reference serve every later
// partition that covers them.
struct SubpelMemo {
  struct Entry {
    uint64_t key;        // the macroblock's stamp above the vector's 32 bits
    uint32_t known;      // bits 0..15 the luma 4x4 blocks (raster), 16..19 Cb, 20..23 Cr
    uint16_t values[24];  // by bit of known
  };
  static constexpr int kSlots = 32;  // per reference, chosen by the vector's low bits
  uint32_t stamp;                    // the current macroblock's; older entries are stale

  void next_macroblock() {
    // A stamp that wrapped around would make entries of long ago current.
    if (++stamp != 0) return;
    for (auto &slots : entries)
      for (Entry &e : slots) e.key = 0;
    stamp = 1;
  }
  Entry entries[kMaxRefs][kSlots];
};

// Two int16 components (x, y) of a window limit.
struct MvLimit {
  int16_t x, y;
};

struct EncInter {
  EncMemory arena;
  // Links set at creation.
  const oriel_param *param;
  const EncToolConfig *cfg;
  const PartitionTree *partition_tree;
  const EncSizeAndPos *geometry;
  const PicParamSet *pps;
  MbCache *cache;
  SwapBuffer *swap;
  uint8_t *src[3];  // luma stride 16, chroma stride 8
  uint8_t *nb_stats;
  CabacCostState *cabac_cost;
  const MvCostTable *mv_cost;
  int32_t luma_stride, chroma_stride;

  // Per frame.
  const InputFrame *input_frame;
  ComFdec *recon;
  const SliceContext *slice;
  RefLists *frame_ref_lists;  // private copy
  int32_t ref_count;          // list-0 pictures
  int32_t tmvp_cut_poc;
  bool tmvp_cut_frame;
  // Per-reference motion fields, one vector per macroblock; index -1 reads 0.
  MotionVector *ref_mv_field[kMaxRefs];
  // The list-0 references' plane origins, read once per frame: full-pel
  // and the three half-pel luma planes, then Cb and Cr.
  struct RefPlanes {
    const uint8_t *luma[4];
    const uint8_t *chroma[2];
  } ref_planes[kMaxRefs];
  int32_t field_count;  // fields that exist

  // Per macroblock.
  int32_t mb_x, mb_y, pix_x, pix_y, mb_index;
  int32_t luma_offset, chroma_offset;
  int32_t nb_index[4];  // left, top, top-left, top-right; -1 outside
  LowresMbCosts lowres;  // read once per macroblock
  MvLimit mv_min, mv_max;            // motion-compensation window, quarter-pel
  MvLimit mv_min_me, mv_max_me;      // the window within the vector range
  MvLimit mv_min_fpel, mv_max_fpel;  // full-pel search window
  int16_t thread_max_y;              // rows the references are sure to have; above any limit without frame threads
  MotionVector pskip_mv;
  uint8_t qp, chroma_qp;
  int32_t lambda, lambda2, chroma_weight;
  int32_t simple_rdo, no_bits_rdo;
  int32_t mb_category;
  const uint8_t *writer_states;
  const uint16_t *mv_cost_row;  // centre of the QP's vector cost row
  const uint16_t *ref_cost_l0;  // reference-index costs of the QP for the list-0 size
  MotionVector ref_mv_record[kMaxRefs][5];  // 16x16, then the four 8x8 results per reference
  int32_t mb_mad;        // read through inter_mb_mad
  bool mb_mad_measured;  // for this macroblock
  int32_t block_mean[4], block_mad[4];
  int32_t mean_spread;  // of the four 8x8 means
  bool mb_started, mb_setup, row_limits_valid;

  // Best search result of every partition; costs kCostMax when not searched.
  MeBlock best16x16, best16x8[2], best8x16[2], best8x8[4];
  MeBlock sub4x4[4][4], sub8x4[4][2], sub4x8[4][2];
  int32_t cost4x4[4], cost8x4[4], cost4x8[4];  // per 8x8 block, the total of each sub-shape
  bool block_textured[4];                      // the block's source is textured enough for a cross search
  int32_t cur_block8x8;                        // 8x8 block (or 16x8 / 8x16 half) being searched
  bool rej16x8, rej8x16;                       // the fast half searches gave up
  int32_t p8x8_cost;                           // the four 8x8 blocks, each with its overhead
  int32_t best_cost;                           // running inter bound: 16x16, then P8x8 with sub-shapes

  // Search state.
  uint16_t ref_mask;
  bool multi_ref_check;
  int32_t ref_search_min;
  bool skip_subpel, defer_subpel;
  SubpelMemo subpel_memo;
  // Vectors of the previous macroblock, and the most this one may have,
  // under the level's limit on vectors per two consecutive macroblocks.
  int32_t prev_mv_count, mv_limit;

  // Statistics of the searches of the macroblock that steer the cross
  // search (full-pel vectors; moves are absolute component differences).
  MotionVector mvd8x8_stat[3][4];
  MotionVector last_search_mv;
  int32_t last_search_cost;
  int32_t cross_thresh16;
  MotionVector mvd16x16_stat[3], mv16x16_stat[3];
  int32_t ref0_16x16_cost;  // -1 at frame start, then kept across macroblocks
  int32_t cross_range_x, cross_range_y;
  int32_t max_cost8x8;

  // Skip tests.
  bool fast_pskip_done;
  // The P-skip SAD, luma and chroma, read only through inter_pskip_sad_final:
  // while pskip_sad_luma_only, it holds the luma part alone, the static
  // probe having left the chroma for the end of the decision, which adds it
  // should the macroblock end as P skip.
  int32_t pskip_sad;
  bool pskip_sad_luma_only;
  int32_t pskip_sad_pred, pskip_chroma_sad;
  uint8_t priced_qp;  // what the reconstruction keeps in mb_priced_qp
  bool skip8x8, try_intra;

  // Best inter candidate and the buffers of the candidates: [0] the best
  // inter candidate's prediction, [1] the candidate being coded.
  int32_t best_inter_cost;
  uint8_t best_inter_type, best_inter_part;  // kMbNone: no inter candidate coded yet
  bool skip_promoted;
  int32_t resid_bits;
  bool chroma_kept;  // the bit count includes the chroma residual
  struct ChromaResult {
    int32_t cbp_chroma;
    uint64_t nz_mask[2];
    int32_t resid_bits;
  } chroma_saved;
  uint8_t *pred_buf_luma[2];    // 16x16, stride 16
  uint8_t *pred_buf_chroma[2];  // Cb then Cr 8x8, stride 8
  // The P8x8 evaluation's two sets (the shape tried and the best so far) of
  // one 8x8 block: levels (64 luma, 16 per chroma plane), reconstruction and
  // prediction (luma 8x8 at stride 8, chroma 4x4 at stride 4, Cb then Cr).
  struct BlockSet {
    int16_t *levels;
    uint8_t *recon, *pred;
  } part_set[2];
};

EncInter *inter_ctx_create(const oriel_param *param, const PartitionTree *partition_tree,
                           const EncSizeAndPos *geometry, const PicParamSet *pps, MbCache *mb_cache,
                           SwapBuffer *swap, uint8_t *const src[3], uint8_t *nb_stats,
                           CabacCostState *cabac_cost, const MvCostTable *mv_cost);
void inter_ctx_destroy(EncInter *ctx);
void inter_frame_start(EncInter *ctx, const InputFrame *input_frame, ComFdec *recon, const SliceContext *slice,
                       const RefLists *frame_ref_lists);
// Position, windows and the P-skip vector; idempotent per macroblock.
void inter_mb_setup(EncInter *ctx, int mb_x, int mb_y, int qp, int chroma_qp);

struct InterMbInputs {
  int qp, chroma_qp;
  int lambda, lambda2;
  const uint8_t *writer_states;
  int simple_rdo, no_bits_rdo;
  int chroma_weight;
  int mb_category;
};
// Everything the searches need; idempotent per macroblock.
void inter_mb_start(EncInter *ctx, int mb_x, int mb_y, const InterMbInputs &in);

// List-0 median prediction of the partition whose first 4x4 block is entry
// `block` of the eight-column grid, width4 4x4 blocks wide.
MotionVector predict_mv_median(const MbCache *cache, int block, int width4, bool no_top_right);
// The 16x16 prediction for reference ref, without the directional rules.
MotionVector predict_mv_16x16(const EncInter *ctx, int ref);
MotionVector predict_mv_pskip(const EncInter *ctx);

// Appends the search candidates of reference ref (at most 8).
void inter_candidates(const EncInter *ctx, int ref, MotionVector *list, int *count);
int mv_list_spread(const MotionVector *list, int n);

// Measures the macroblock's activity, the mean absolute deviation of its
// source luma, and returns it.
int inter_mb_activity(EncInter *ctx);
// The same of 8x8 block b, storing its mean and deviation.
int inter_block_activity(EncInter *ctx, int block);
// The activity as measured for this macroblock, else 0. It is measured only
// with IntraRdoShortcut (by the 16x16 search, or by the decision when it
// skips that search), so without it every "below this activity" test holds.
inline int inter_mb_mad(const EncInter *ctx) {
  // The tools that read it come after the measurement when there is one: a
  // read before it would see 0 and decide as if the macroblock were flat.
  assert(ctx->mb_mad_measured || !ctx->cfg->IntraRdoShortcut);
  return ctx->mb_mad_measured ? ctx->mb_mad : 0;
}

// What the lookahead found for macroblock mb_index of the frame.
LowresMbCosts inter_lowres_costs(const InputFrame *frame, int mb_index);

// Spread of the four 8x8 means of the source luma (means and deviations
// stored per block); with Mad8x8SkipThres 0 the means as they stand.
int inter_8x8_activity(EncInter *ctx);

// Whether the macroblocks' vectors are counted against the budget: by the
// switch, and always at levels that limit them.
bool inter_mv_budget(const EncInter *ctx);

// The list-0 reference picture r.
ComFdec *inter_ref(const EncInter *ctx, int r);
// Its full-pel plane and its horizontal, vertical and centre half-pel planes
// at a luma offset, as the quarter-pel reads take them.
inline void inter_ref_luma_planes(const EncInter *ctx, int r, ptrdiff_t offset, const uint8_t *planes[4]) {
  for (int i = 0; i < 4; i++) planes[i] = ctx->ref_planes[r].luma[i] + offset;
}

}  // namespace oriel_ns

#endif
