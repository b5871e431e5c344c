// Slice layer: every frame is one slice covering the whole picture. Per
// frame, on the caller's thread: the reconstruction's per-frame fields and
// the slice context are set, the slice NAL unit is begun and its header
// written, and with CABAC the coder is started. After the last macroblock
// the slice data is ended and the NAL unit completed.
//
// Order per frame: slice_recon_start, rate-control frame start (which sets
// recon->mb_qp and gives the frame QP), slice_context_fill,
// slice_header_write, cabac_slice_init (CABAC) or a zero skip run (CAVLC),
// the macroblocks, slice_nal_finish.
#ifndef ORIEL_SLICE_H
#define ORIEL_SLICE_H

#include <cstdint>

#include "bitwriter.h"
#include "frame.h"
#include "oriel.h"
#include "param_sets.h"
#include "reflist.h"

namespace oriel_ns {

struct CabacWriter;
struct CavlcWriter;

struct SliceContext {
  const SeqParamSet *sps;
  const PicParamSet *pps;
  int32_t slice_type;  // 0 P, 1 B, 2 I
  int32_t first_mb_in_slice;
  int32_t pic_parameter_set_id;
  int32_t frame_num;
  int32_t idr_pic_id;         // -1 unless IDR
  int32_t pic_order_cnt_lsb;  // masked when written
  uint8_t num_ref_idx_active_override_flag;
  int32_t num_ref_idx_l0_active;
  int32_t num_ref_idx_l1_active;
  int32_t cabac_init_idc;
  int32_t slice_qp;
  int32_t slice_qp_delta;
  int32_t disable_deblocking_filter_idc;  // 0 filter on, 1 off
  int32_t alpha_offset2, beta_offset2;    // twice the slice offsets
};

// Per-frame fields of the reconstruction from the input and the frame's
// lists (the row progress is reset by the frame pipeline).
void slice_recon_start(ComFdec *recon, const InputFrame *input, const RefLists *lists,
                       const oriel_param *param, const EncSizeAndPos *geometry);

// What the rate control's frame start gives the slice.
struct FrameQpStart {
  int32_t init_qp;        // frame QP
  bool vbv;               // rate control runs with a VBV
  float frame_aq_offset;  // frame-level adaptive-quantisation offset of the lowres frame
};

// The cross-search skip threshold of a QP (0..51): the slice QP's is the
// frame's, a macroblock's own QP gives its own.
int32_t cross_skip_threshold(int32_t qp);

// Fills the slice context, the slice QP and the per-frame skip thresholds of
// the input; the frame's QP is recon->mb_qp.
void slice_context_fill(SliceContext *slice, const oriel_param *param, InputFrame *input,
                        const ComFdec *recon, const FrameQpStart &qp_start);

// Resets the writer, begins the slice NAL unit (entry) and writes the header;
// with CABAC it ends byte-aligned with one bits.
int32_t slice_header_write(BitWriter *w, NalEntry *entry, const SliceContext *slice, const oriel_param *param,
                           const InputFrame *input, const RefLists *lists);

// Loads the context states for the slice and starts the coder at the
// writer's (byte-aligned) position.
void cabac_slice_init(CabacWriter *cabac, const SliceContext *slice, BitWriter *w);

// Ends the slice data (CABAC flush, or with cabac null the CAVLC writer's
// pending skip run and trailing bits) and completes the NAL unit in entry.
void slice_nal_finish(BitWriter *w, NalEntry *entry, CabacWriter *cabac, CavlcWriter *cavlc);

// Worst case of one macroblock in the slice data, for bitwriter_ensure_room.
constexpr int32_t kMaxMacroblockBytes = 3200;

}  // namespace oriel_ns

#endif
