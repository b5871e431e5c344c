// Picture records: the source picture that travels through the lookahead and
// the frame encoder, and the reconstructed picture that becomes a reference,
// with its half-pel planes and per-macroblock and per-row arrays.
#ifndef ORIEL_FRAME_H
#define ORIEL_FRAME_H

#include <cstdint>
#include <cstdio>

#include "caller_clock.h"
#include "geometry.h"
#include "oriel.h"
#include "planes.h"

namespace oriel_ns {

struct ComLowres;
struct MotionVector;
struct ProgressSync;
struct DspFunctions;

// Leading layout shared by InputFrame and ComFdec: either three planes or
// three views on the caller's planes.
struct FramePlanes {
  EncMemory arena;
  EncPlaneBase *plane[3];
  SrcPlane *view[3];
};

// Planes when copy is set or cfg->CopyInput is, views otherwise. The
// planes' samples are reserved in the frame's arena: after its commit,
// frame_planes_attach hands them their blocks (the arena's first ones).
void frame_planes_init(FramePlanes *frame, const oriel_param *param, const EncSizeAndPos *geometry,
                       bool copy);
void frame_planes_attach(FramePlanes *frame);
// Frees the planes, the views and the frame's arena block.
void frame_planes_free(FramePlanes *frame);

struct InputFrame : FramePlanes {
  int32_t poc;          // 2 x (index - index of the last IDR)
  int32_t index;        // input order, from 0
  int32_t coded_index;  // coding order, from the lowres frame
  int32_t slice_type;   // 0 P, 1 B, 2 I
  int32_t qp;           // slice QP
  int32_t init_qp;      // frame QP from rate control
  int32_t qp_aq;
  int32_t temporal_layer;
  int32_t layer_flag;
  int64_t pts;      // the caller's stamp as given: the durations follow it
  int64_t out_pts;  // the stamp given out: pts, or its repair when it did not increase
  int64_t out_dts;
  int64_t duration;  // half ticks
  CallerClock clock;    // the caller's clock once this picture is in (lookahead)
  uint8_t clock_still;  // under vfr, the stamp gives the caller's clock nothing new: it gives this frame no time
  float duration_seconds;
  int64_t timing_duration_sum;  // of the frames since the last key frame before this one, half ticks
  int64_t timing_output_delay;  // half ticks; 0 without reordering
  int64_t rc_duration;          // the duration as decided, which rate control reads
  uint8_t busy[2];  // owned by the lookahead / by the encoder
  int64_t encode_start_us, encode_end_us;
  int32_t nal_unit_type;  // 5 IDR, else 1
  int32_t nal_ref_idc;    // 3 IDR, 2 reference, 0 top temporal layer
  uint8_t keyframe;
  int32_t frame_num;
  int32_t ref_count_since_idr;
  int32_t idr_pic_id;
  ComLowres *lowres;  // owned by the lookahead
  // Content flags of the rate control's frame start.
  uint8_t scene_cut;
  uint8_t static_content;
  uint8_t boost;
  uint8_t low_motion;
  int32_t cross_skip_thresh;
  int32_t skip_base;
  InputFrame *next;  // lookahead queue link
};

// With its lowres frame when with_lowres is set, whose planes then share
// the block of the frame's own.
InputFrame *input_frame_create(const oriel_param *param, const EncSizeAndPos *geometry, bool with_lowres = false);
// The lookahead destroys the lowres frame first.
void input_frame_destroy(InputFrame *frame);

constexpr uint8_t kNotPriced = 0xff;

struct ComFdec : FramePlanes {
  static constexpr int kRcSumsBytes = 208;

  EncPlaneBase *luma;     // planes[0]
  EncPlaneBase *hpel[3];  // horizontal, vertical, centre; luma-sized, border 32
  uint8_t hpel_valid;
  int16_t *hpel_scratch;  // row buffer of the half-pel filter
  int32_t poc, index, coded_index, slice_type;
  int32_t frame_num;  // counts reference pictures since the IDR, unwrapped
  int32_t temporal_layer, layer_flag;
  int32_t layer_ref_count;
  uint8_t encoding;
  uint8_t in_dpb;
  int32_t use_count;     // frames in flight whose lists hold this picture
  int32_t ref_count[2];  // lengths of this frame's own lists
  uint16_t poc_scale;
  MotionVector *mv_field;  // [mb_count], one valid entry before index 0
  int32_t *row_bits;       // [mb_height]
  float *row_qp;
  float *row_qscale;
  int32_t *row_cost;
  int32_t *mb_skip_sad;    // [mb_count]
  uint8_t *mb_type;        // [mb_count]
  // [mb_count]: the QP at which P skip was priced cheaper than coding the
  // macroblock, kept while it stays skipped for that; kNotPriced otherwise.
  uint8_t *mb_priced_qp;
  ProgressSync *progress;  // created and destroyed by the frame pipeline
  uint8_t rc_sums[kRcSumsBytes];
  int32_t row_delay;
  // Rows below its own that a row of this frame reads of its references on
  // frame threads (frame_ref_rows_ahead), set when the frame starts.
  int32_t ref_rows_ahead;
  float mb_qp;
};

// Rows by which a frame thread trails its references: RowDelay of the tool
// block as it stands, but at least one with frame threads. The vector window
// ends 64 x rows - 16 quarter-pels below the macroblock, and the analysis
// codes the zero vector without a search: a window that shuts it out predicts
// from elsewhere than the vector says.
int32_t frame_row_delay(const oriel_param &param);
// The rows a frame trails its references by: frame_row_delay, or more when
// the lookahead found a twentieth of the picture or more moved further down
// than that window reaches. A document scrolled by a few rows at once is
// otherwise coded as new content on frame threads, several times the bits
// it costs on one, and the rate control pays for it over the next second.
int32_t frame_ref_rows_ahead(const oriel_param &param, const InputFrame &input, int32_t mb_height);

ComFdec *recon_frame_create(const oriel_param *param, const EncSizeAndPos *geometry);
void recon_frame_destroy(ComFdec *frame);

// Half-pel planes of the whole frame; the luma borders must be extended.
void recon_interpolate_hpel(ComFdec *frame, const DspFunctions *dsp);
// Half-pel planes of the rows that finished macroblock row `row` makes final.
void recon_interpolate_hpel_rows(ComFdec *frame, int32_t row, bool last, const DspFunctions *dsp);

// Writes the visible part of the reconstruction as raw planar 4:2:0 at the
// place of its input order number; write errors are ignored.
void recon_dump_write(FILE *file, const ComFdec *frame, int32_t width, int32_t height);

}  // namespace oriel_ns

#endif
