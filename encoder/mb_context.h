// The macroblock context of a frame thread (EncMb), its candidate store
// (SwapBuffer) and the frame thread's neighbour store (LineBuffer), with the
// per-macroblock load and store that move neighbour data between them.
#ifndef ORIEL_MB_CONTEXT_H
#define ORIEL_MB_CONTEXT_H

#include <cstdint>

#include "mb_context_types.h"
#include "memory.h"
#include "oriel.h"

namespace oriel_ns {

struct EncToolConfig;
struct PicParamSet;
struct EncSizeAndPos;
struct PartitionTree;
struct InputFrame;
struct ComFdec;
struct RefLists;
struct SliceContext;
struct MvCostTable;
struct EncIntra;
struct EncInter;
struct CabacCostState;
struct DeblockContext;
struct CabacWriter;
struct CavlcWriter;

// Candidate and best blocks of the analysis: four regions sized by the
// partition tree's buffer totals, in one arena block.
struct SwapBuffer {
  EncMemory arena;
  uint8_t *block;
  int32_t region_offset[4];  // [0] is 0
  uint8_t luma_candidate;    // luma candidate half; the best half is the other
  uint8_t chroma_candidate, chroma_best, chroma_decided;
  // A P skip's prediction that lies in reference 0 (no interpolation) is not
  // copied into the best half or the decided pair: the plane's entry points
  // at it there, for the end of the decision to copy from. Null: the
  // reconstruction is in the buffer. Cleared when the decision ends.
  const uint8_t *skip_in_place[3];
  int32_t skip_in_place_stride[3];
};

void swap_buffer_create(SwapBuffer *swap, const uint16_t buffer_total[4]);
void swap_buffer_destroy(SwapBuffer *swap);
void swap_buffer_swap_candidate_best(SwapBuffer *swap);
void swap_buffer_swap_best_decided(SwapBuffer *swap);
// Addresses of a slot for a partition record with the given buffer size.
uint8_t *swap_buffer_luma(SwapBuffer *swap, int slot, int record_bytes);
uint8_t *swap_buffer_chroma(SwapBuffer *swap, int slot, int record_bytes);
// The areas the writer and the decision end read. Levels: luma halves of
// 272 (Intra 16x16: the DC block, then each 4x4 block with its DC place
// first), chroma slots of two planes of 68 (DC block, then each 4x4 block).
uint8_t *swap_buffer_luma_recon(SwapBuffer *swap, int half);
int16_t *swap_buffer_luma_levels(SwapBuffer *swap, const PartitionTree *tree, int half);
uint8_t *swap_buffer_chroma_pair(SwapBuffer *swap, int selector);  // Cb, then Cr 64 bytes later
int16_t *swap_buffer_chroma_levels(SwapBuffer *swap, const PartitionTree *tree, int selector);  // Cb, then Cr

// One macroblock's edge as its right or lower neighbour sees it.
struct MbEdge {
  int32_t cbp_bits;
  int32_t skip_sad;
  uint64_t nz_mask[3];      // the edge's codes, already at row 0 / column 0
  MotionVector mv[4];       // list 0
  uint8_t mvd[4][2];
  int8_t ref[2];            // list 0, the two 8x8 blocks along the edge
  uint8_t qp;
  uint8_t partition;
  uint8_t mb_class;
  uint8_t transform_8x8;
  uint8_t chroma_mode;
  uint8_t intra_modes[4];   // both nibbles equal
  uint8_t nz_count[3][4];   // CAVLC counts: luma 4, chroma 2 per plane
};

// The corner that the next macroblock of a row sees as its top-left.
struct MbCorner {
  int32_t skip_sad;
  MotionVector mv;
  int8_t ref;
  uint8_t mb_class;
};

// Neighbour store of a frame thread: top entries by mb_x hold the bottom
// edge of the last coded macroblock of each column, left entries by mb_y the
// right edge of the macroblock to the left, top-left entries by mb_y the top
// entry of the left neighbour's column before it was overwritten.
struct LineBuffer {
  EncMemory arena;
  int32_t mb_width, mb_height;
  MbEdge *top;
  MbEdge *left;
  MbCorner *topleft;
  // Unfiltered reconstructed pixels, written at the end of the decision.
  uint8_t *top_pixels[3];      // luma 16 per column plus 8 spare, chroma 8
  uint8_t *left_pixels[3];     // luma 16 per row, chroma 8
  uint8_t *topleft_pixels[3];  // one per row
};

void line_buffer_create(LineBuffer *lb, int32_t mb_width, int32_t mb_height);
void line_buffer_destroy(LineBuffer *lb);

constexpr int kLambdaTableSize = 82;  // requested QPs 0..81
constexpr int kMaxRequestedQp = kLambdaTableSize - 1;
extern const uint16_t lambda_table[kLambdaTableSize];
extern const int32_t lambda2_table[kLambdaTableSize];
extern const int32_t trellis_lambda_inter[52];
extern const int32_t trellis_lambda_intra[52];
extern const uint16_t kChromaWeightTable[37];
// The chroma QP of every qPI in -12..63, clipped to 0..51.
extern const uint8_t kChromaQpTable[76];

struct EncMb {
  EncMemory arena;
  // Links set at creation.
  const oriel_param *param;
  const EncToolConfig *tools;
  const PicParamSet *pps;
  const EncSizeAndPos *geometry;
  const PartitionTree *partition_tree;
  SwapBuffer *swap;
  const uint8_t *chroma_qp_row;  // chroma QP by luma QP, offset applied
  uint8_t *fenc[3];              // packed source: luma stride 16, chroma 8
  uint8_t *neighbour_stats;      // [0] intra, [1] P skip, [2] P 8x8 neighbours, [3] many skips
  MbCache *cache;
  EncIntra *intra;
  EncInter *inter;
  CabacCostState *cost;
  DeblockContext *deblock;
  // Set by the frame thread.
  CabacWriter *cabac;
  CavlcWriter *cavlc;

  int32_t luma_stride, chroma_stride;
  // Per frame.
  const InputFrame *input;
  ComFdec *recon;
  int32_t slice_type;
  float moving_fraction;  // lowres macroblocks that move, for the skip threshold
  // Per macroblock.
  int32_t mb_x, mb_y, pix_x, pix_y, mb_index;
  int32_t luma_offset, chroma_offset;
  uint8_t qp, chroma_qp;
  uint16_t lambda;
  int32_t lambda2;
  int32_t chroma_weight;  // 256 = 1.0
  uint8_t neighbour_flags;
  uint8_t skip_ctx;
  int32_t simple_rdo, no_bits_rdo;
  int32_t mb_category;
  MbDecision decision;
  const uint8_t *best_recon[3];
  int32_t best_recon_stride[3];
};

// Above the highest coded QP (51) only the lambda carries the requested QP:
// the decision's skip tests and a choice that counts no bits do not see it.
inline bool mb_lambda_above_coded_qp(const EncMb *mb) { return mb->lambda2 > lambda2_table[mb->qp]; }

// Whether the macroblock's QP picks between the simplified and the priced
// decision (the table's per-QP switch, from 720 lines).
bool mb_qp_switch_runs(const EncMb *mb);

void mb_ctx_create(EncMb *mb, const oriel_param *param, const PartitionTree *tree, const EncSizeAndPos *geometry,
                   const PicParamSet *pps, const MvCostTable *mv_costs);
void mb_ctx_destroy(EncMb *mb);
void mb_ctx_frame_start(EncMb *mb, const InputFrame *input, ComFdec *recon, const SliceContext *slice,
                        const RefLists *reflists);

void mb_load(EncMb *mb, int mb_x, int mb_y, int qp, const LineBuffer *lb);
void mb_store_context(EncMb *mb, LineBuffer *lb);
// Fast-path variants, used instead when FastPath8x8 is set.
void mb_load_ext(EncMb *mb, int mb_x, int mb_y, int qp, const LineBuffer *lb);
void mb_store_context_ext(EncMb *mb, LineBuffer *lb);

}  // namespace oriel_ns

#endif
