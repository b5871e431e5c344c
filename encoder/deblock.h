// In-loop deblocking of one macroblock, run right after its decision in the
// raster-order macroblock loop: left and top neighbours are already
// filtered, so filtering macroblock by macroblock equals filtering the
// finished picture.
#ifndef ORIEL_DEBLOCK_H
#define ORIEL_DEBLOCK_H

#include <cstdint>

#include "mb_context_types.h"
#include "oriel.h"

namespace oriel_ns {

struct ComFdec;
struct PicParamSet;

struct DeblockContext {
  MbCache *cache;
  ComFdec *recon;  // set per frame
  const PicParamSet *pps;
  // [0] vertical, [1] horizontal edges; [edge][position along it], edge 0
  // the macroblock edge, positions in 4-sample steps.
  uint8_t bs[2][4][4];
  const uint8_t *chroma_qp_row;
  int32_t alpha_offset, beta_offset;  // FilterOffsetA, FilterOffsetB
  // At or below this QP no inner edge can change.
  int32_t qp_threshold;
  int32_t luma_stride, chroma_stride;
  // Top-left sample of the macroblock in each plane, set by the load.
  uint8_t *luma_ptr, *cb_ptr, *cr_ptr;
};

// False (with an error logged) when the filter is on together with tools
// whose neighbour store the filter would misread: the fast 8x8 path, or
// CAVLC with the 8x8 transform. Encoder open refuses such parameters.
bool deblock_settings_supported(const oriel_param &param);

DeblockContext *deblock_ctx_create(int luma_stride, int chroma_stride);
void deblock_ctx_destroy(DeblockContext *ctx);
// Per frame: the links and the slice's offsets (twice the coded div2 values).
void deblock_frame_start(DeblockContext *ctx, MbCache *cache, ComFdec *recon, const uint8_t *chroma_qp_row,
                         const PicParamSet *pps, int alpha_offset, int beta_offset);
// Filters the macroblock's edges in place; neighbour_flags: 1 left, 2 top.
void deblock_macroblock(DeblockContext *ctx, int neighbour_flags);

}  // namespace oriel_ns

#endif
