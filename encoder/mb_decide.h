// Per-macroblock QP, mode decision and macroblock write, called by the
// frame loop in the order: mb_qp_decide, mb_load, mb_mode_decision,
// deblock_macroblock, mb_write, rate-control update, mb_store_context.
#ifndef ORIEL_MB_DECIDE_H
#define ORIEL_MB_DECIDE_H

#include "mb_context.h"

namespace oriel_ns {

// QP of the macroblock from the frame QP and the lookahead's adaptive
// offset; sets mb_category.
int mb_qp_decide(EncMb *mb, float frame_qp, int mb_x, int mb_y);

// Decides and codes the macroblock: the result stands in the macroblock
// cache, the reconstructed frame and the neighbour store's pixel arrays.
void mb_mode_decision(EncMb *mb, int qp, LineBuffer *lb);

// Writes the macroblock with CABAC or CAVLC; returns its size in bits.
int mb_write(EncMb *mb);

}  // namespace oriel_ns

#endif
