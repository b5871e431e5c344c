// CABAC macroblock syntax: every element of one coded macroblock (and the
// skip flag of P slices) as bins of the arithmetic coder, with the context
// increments taken from the neighbour data in the macroblock cache.
#ifndef ORIEL_MB_SYNTAX_CABAC_H
#define ORIEL_MB_SYNTAX_CABAC_H

#include <cstdint>

#include "cabac.h"

namespace oriel_ns {

void cabac_write_skip_flag(CabacWriter *w, int skip_ctx, int slice_type, int bin);
// Everything after mb_skip_flag; headers exist for P and I slices only.
void cabac_write_macroblock(CabacWriter *w, int slice_type, int neighbour_flags, int transform_8x8_mode);

// Element writers, in the order the macroblock uses them.
void cabac_write_p_mb_header(CabacWriter *w, int neighbour_flags, int transform_8x8_mode);
void cabac_write_intra_mb_header(CabacWriter *w, int slice_type, int neighbour_flags, int transform_8x8_mode);
void cabac_write_intra_pred_mode(CabacWriter *w, int predicted, int mode);
void cabac_write_chroma_pred_mode(CabacWriter *w, int neighbour_flags);
void cabac_write_cbp_luma(CabacWriter *w);
void cabac_write_cbp_chroma(CabacWriter *w);
void cabac_write_qp_delta(CabacWriter *w);
void cabac_write_sub_mb_type(CabacWriter *w, int sub_type);
// block: eight-column grid entry of the partition's first 4x4 block.
void cabac_write_ref_idx(CabacWriter *w, int block);
// Writes the partition's vector difference and records it in the mvd cache.
void cabac_write_partition_mvd(CabacWriter *w, int block, int width4, int height4, bool no_top_right);
// One component; returns min(|value|, 66) for the mvd cache.
int cabac_write_mvd_x(CabacWriter *w, int value, int inc);
int cabac_write_mvd_y(CabacWriter *w, int value, int inc);
// Levels in scan order; the block must hold a nonzero level.
void cabac_write_residual_block(CabacWriter *w, int category, const int16_t *levels);
// k-th order Exp-Golomb bins of value, in bypass bins added in groups.
void cabac_write_ue_bypass(CabacCoder *coder, int k, uint32_t value);

}  // namespace oriel_ns

#endif
