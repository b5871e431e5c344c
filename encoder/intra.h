// Intra analysis of one macroblock: the 16x16, 8x8, 4x4 and chroma
// prediction searches, the coding of the chosen predictions and the costs
// that the mode decision compares.
#ifndef ORIEL_INTRA_H
#define ORIEL_INTRA_H

#include <cstdint>

#include "common/dsp.h"
#include "geometry.h"
#include "mb_context_types.h"
#include "memory.h"
#include "oriel.h"

namespace oriel_ns {

struct EncToolConfig;
struct PicParamSet;
struct SwapBuffer;
struct CabacCostState;
struct LineBuffer;

struct EncIntra {
  EncMemory arena;
  const EncToolConfig *cfg;
  const PartitionTree *tree;
  const PicParamSet *pps;
  MbCache *mb_cache;
  SwapBuffer *swap;
  CabacCostState *cost_state;
  const uint8_t *writer_states;
  int32_t slice_type;
  uint8_t mb_neighbours;  // 1 left, 2 top, 4 top-right, 8 top-left
  uint8_t blk8_neighbours[4];
  uint8_t blk4_neighbours[16];
  uint8_t *fenc[3];  // luma at stride 16, chroma at stride 8
  // Edge buffers: top-left at 7 and 31 (23 for chroma), left column from 8,
  // row above from 32 (24 for chroma), luma above-right from 48.
  uint8_t *edge_mb, *edge_work1, *edge_work2;
  uint8_t *edge_cb, *edge_cr;
  int8_t qp, qp_chroma;
  int32_t lambda, lambda2;
  uint64_t nz_16x16, nz_8x8, nz_4x4;
  int32_t dist_16x16, dist_8x8, dist_4x4, dist_chroma;
  int32_t bits_chroma, bits_chroma_cbp;
  int32_t cost_16x16, cost_8x8, cost_4x4, cost_chroma;
  uint8_t chroma_done;
  uint8_t abandon_16x16, abandon_8x8, abandon_4x4;
  int32_t cbp_8x8_saved, cbp_4x4_saved;
  int32_t mode_16x16_saved;
  uint8_t *recon_4x4_saved, *recon_8x8_saved;
  int16_t *coef_4x4_saved, *coef_8x8_saved;
  // The primitive table's slots the searches measure with: the kernels are
  // read from the one table at each use, never copied out of it.
  const PixelCmpFn *cost_fn_16x16, *cost_fn_chroma, *cost_fn_8x8;
  int32_t analysis_only;
  int32_t no_bits_rdo;
  int32_t pred_chroma, pred_16x16;
  int32_t pred_8x8[4];
  int32_t pred_4x4[16];
  int32_t chroma_weight;
  // Which of the two prediction areas of each partition record the next
  // candidate goes to; the best lies in the other.
  uint8_t pred_toggle[PartitionTree::kRecords];
};

// Per-macroblock inputs of the intra analysis (the values the macroblock
// context holds for the macroblock).
struct IntraMbInputs {
  int mb_x, mb_y;
  int qp, chroma_qp;
  int lambda, lambda2;
  int neighbour_flags;
  const uint8_t *writer_states;
  int simple_rdo, no_bits_rdo;
  int chroma_weight;
};

// The table must be built. Allocation failure ends the process.
EncIntra *intra_ctx_create(const oriel_param *param, const PartitionTree *tree, const PicParamSet *pps,
                           MbCache *mb_cache, SwapBuffer *swap, uint8_t *const fenc[3], CabacCostState *cost_state);
void intra_ctx_destroy(EncIntra *intra);

// Fresh per-macroblock state: inputs, block availabilities, edge buffers
// from the neighbour store's unfiltered pixels, costs not evaluated.
void intra_mb_load(EncIntra *intra, const IntraMbInputs &in, const LineBuffer *lb);

void intra_search_chroma(EncIntra *intra, MbDecision *decision);
void intra_search_16x16(EncIntra *intra, MbDecision *decision, int threshold);
void intra_search_8x8(EncIntra *intra, MbDecision *decision, int threshold);
void intra_search_4x4(EncIntra *intra, MbDecision *decision, int threshold);
// Makes type (kMbI16x16, kMbI8x8 or kMbI4x4) the macroblock's coding.
void intra_refine(EncIntra *intra, MbDecision *decision, MbTypeCode type);

// Rate-distortion pricing of the kind a search has just coded into the cache
// and the candidate half: the full regime offers it to the decision, which
// keeps the cheapest; the analysis-only regime installs it unpriced.
void intra_rd_16x16(EncIntra *intra, MbDecision *decision);
void intra_rd_8x8(EncIntra *intra, MbDecision *decision);
void intra_rd_4x4(EncIntra *intra, MbDecision *decision);
// Estimated bits of the coded chroma (mode, pattern, residual), shared by
// the three luma kinds.
void intra_chroma_bits(EncIntra *intra);
// The kind in the cache becomes the decision (its cost unchanged) and its
// candidate half the best.
void intra_install_kind(EncIntra *intra, MbDecision *decision);

// Codes the decided intra kind once more with trellis quantisation, its
// chroma in the decided pair (Trellis 1).
void intra_encode(EncIntra *intra, MbDecision *decision);
void intra_encode_chroma(EncIntra *intra, MbDecision *decision);
// min(16x16, 8x8, 4x4) + chroma.
int intra_best_cost(const EncIntra *intra);

}  // namespace oriel_ns

#endif
