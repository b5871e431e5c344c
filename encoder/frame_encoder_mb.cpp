// Macroblock coding of the frame encoder: QP, load, decision, deblocking,
// write and store through the macroblock layer.
#include "deblock.h"
#include "frame_encoder.h"
#include "mb_context.h"
#include "mb_decide.h"

namespace oriel_ns {

void frame_code_macroblock(EncFrame *f, int32_t mb_x, int32_t mb_y) {
  EncMb *mb = f->mb;
  const int qp = mb_qp_decide(mb, f->rc_frame.sums->mb_qp, mb_x, mb_y);
  mb_load(mb, mb_x, mb_y, qp, f->line_buffer);
  mb_mode_decision(mb, qp, f->line_buffer);
  if (f->deblock) deblock_macroblock(mb->deblock, mb->neighbour_flags);
  const int bits = mb_write(mb);
  ratecontrol_row_update(f->ratecontrol, f->rc_frame, mb_x, mb_y, bits, qp);
  mb_store_context(mb, f->line_buffer);
}

}  // namespace oriel_ns
