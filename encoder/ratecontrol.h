// Frame-level rate control: CQP, ABR and CRF with VBV limits. Chooses the QP
// of every frame from its lowres cost and learns from the bits it produced.
#ifndef ORIEL_RATECONTROL_H
#define ORIEL_RATECONTROL_H

#include <cstdint>

#include "encoder/oriel.h"
#include "encoder/platform_sync.h"
#include "encoder/tool_config.h"

namespace oriel_ns {

struct ComLowres;
struct EncSizeAndPos;
struct SeqParamSet;

// Bits predicted for a cost c at quantiser scale q: (coeff c + offset) / (weight q).
struct BitPredictor {
  float coeff_floor;
  float coeff;
  float weight;
  float decay;
  float offset;
};

float rc_predict(const BitPredictor &predictor, float qscale, float cost);
void rc_predictor_update(BitPredictor &predictor, float qscale, float cost, float bits);

inline bool aims_at_average_bitrate(const oriel_param &p) { return oriel_rc_is_average_bitrate(p.rc_method); }

float qp_to_qscale(float qp);
float qscale_to_qp(float qscale);

// Per-frame rate-control record, kept with the reconstructed frame.
struct RcSums {
  int32_t slice_type;
  int32_t cost;
  float blurred_complexity;
  int64_t clock_duration;  // half ticks of the caller's clock (ratecontrol_clock_duration)
  int32_t lowres_cost;
  int32_t new_content_cost;  // of a P frame planned as mostly new content (its intra cost), else 0
  int64_t row_bits_sum;
  int64_t last_row;
  int32_t row_delay;
  int32_t poc;
  int32_t index;  // of the input frame: the frames in flight before this one have lower ones
  int32_t mb_qp_sum;
  int32_t rounded_qp_sum;
  int32_t mbs_summed;  // macroblocks in the two sums above; its whole rows are in qp_sum_rows
  float qp_sum_rows;  // QP sum of finished rows; the average QP after the frame update
  double raw_qscale;
  float estimated_size;
  double planned_size;
  double refill;
  uint8_t active;
  float mb_qp;
};

// Row arrays of the reconstructed frame, mb_height entries each. Other frame
// threads read bits, qp and qscale of a reference while its own thread
// writes them: those accesses are atomic.
struct RcRows {
  int32_t *bits;
  float *qp;
  float *qscale;
  int32_t *cost;
};

// What the row control of a frame reads of the frame plan: taken when the
// frame is planned, so that planning the next frame cannot change it midway.
struct RcRowPlan {
  double vbv_fill;
  double vbv_size;
  double fill_per_frame;
  double frame_bits_max;
  double frame_bits_planned;
  double tolerance;
  uint8_t single_frame_buffer;
  float unclipped_qp;
  float crf_max_offset, crf_min_offset;
  BitPredictor *row_pred;  // the pair of the slice type, shared by every frame thread
};

// A frame as the rate control sees it, filled by the frame pipeline.
struct RcFrame {
  int32_t index;
  int32_t frame_num;
  int32_t poc;
  int32_t slice_type;  // ORIEL_SLICE_*
  uint8_t keyframe;
  int32_t temporal_layer;
  int32_t ref_count_since_idr;
  int64_t duration;  // half ticks
  uint8_t clock_still;  // the caller's clock gives the frame no time (InputFrame)
  const ComLowres *lowres;
  uint8_t has_ref;  // list 0 is not empty
  int32_t ref_poc;  // POC of the first list-0 reference
  int32_t ref_slice_type;
  RcRows ref_rows;  // of the first list-0 reference
  RcSums *sums;
  RcRows rows;
  // Written by the rate control.
  RcRowPlan plan;
  uint8_t scene_cut;
  uint8_t static_content;
  uint8_t boost;
  uint8_t low_motion;
  // With RcFrameStats, once every macroblock has been counted: the average
  // rounded and the average coded macroblock QP; else both -1.
  int32_t stats_qp;
  int32_t stats_qp_aq;
};

// One history entry per frame_num modulo 16.
struct FrameHistory {
  double qscale;
  double wanted_bits;
  int32_t bits;
  int32_t cost;
};

// The frames after a new average-bitrate target, weighed against what the
// rate model had learnt before it (ratecontrol.cpp, check_new_target).
struct NewTargetCheck {
  int32_t frames;             // updated since the change; -1: not checking
  int32_t settling;           // of them, the first ones, not weighed
  double expected;            // the model's complexity per wanted bit at the change
  double complexity, wanted;  // of the frames weighed so far
  // The part of the sums learnt before the change and from the frames not
  // weighed, decayed with them.
  double before_complexity, before_wanted;
};

struct RateControl {
  static constexpr int kMaxFramesInFlight = 128;  // the most frame threads validation allows

  oriel_param *param;
  EncToolConfig *cfg;
  int32_t mb_width, mb_height, mb_count;
  const SeqParamSet *sps;
  uint8_t vbv_on;
  uint8_t bitrate_mode;
  uint8_t qp_may_drop;
  double qcompress;
  double fps;
  double target_bps;
  double tolerance;
  double sum_decay;
  double fill_per_frame;
  double vbv_peak_bps;
  double vbv_size;
  double qp_avg_sum, qp_avg_weight;
  int32_t last_cost;
  double last_raw_qscale;
  double complexity_sum;
  double recent_cost_sum, recent_cost_weight;
  double wanted_bits;
  NewTargetCheck new_target;
  double crf_factor;
  float i_qp_offset;
  double qscale_min[3], qscale_max[3];
  double qscale_step;
  float unclipped_qp;
  double prev_qscale;
  double prev_qscale_by_type[3];
  double vbv_fill;
  double frame_bits_max;
  double frame_bits_planned;
  int32_t last_type;
  uint8_t single_frame_buffer;
  // The buffer fill in fill units (bits x half ticks per second), converted
  // through fill_of_bits and bits_of_fill: a frame's refill, the maximum rate
  // times its duration in half ticks, is then a whole number of them.
  int64_t fill, fill_min;
  // A picture at the highest QP has run the buffer dry: said once.
  uint8_t dry_at_qpmax_said;
  int32_t const_qp[3];
  BitPredictor frame_pred[3];
  // P frames that are mostly new content, on their intra cost: from what the
  // last I frame taught, then what such P frames cost since.
  BitPredictor new_content_pred;
  BitPredictor row_pred[3][2];
  int64_t total_bits;
  double seconds_per_tick;
  uint64_t total_duration;  // budget durations (half ticks) of the frames planned so far
  uint8_t scene_change;
  uint8_t low_motion_run;
  int32_t last_scene_frame_num, last_scene_poc, last_boost_frame_num;
  int32_t low_inter_count;
  double prev_cost_ratio;
  float crf_max_offset, crf_min_offset;
  // Guards the frame update, the predictors and the records of frames in
  // flight, which frame threads write while the next frame is planned.
  CriticalSection lock;
  float qp_ring[30];
  float qp_ring_avg, qp_ring_sum;
  FrameHistory history[16];
  RcSums *in_flight[kMaxFramesInFlight];
  int32_t in_flight_count;
};

// The VBV maximum rate open gives a record (oriel_vbv_fill_rate): its own,
// or the average bitrate when that is higher, so that a caller who sets
// only a buffer size has it refilled at the average.
int32_t ratecontrol_vbv_maxrate(const oriel_param &p);
// Whether a VBV runs (oriel_vbv_runs, which hosts read too). Open, the
// level, the range table and reconfiguration ask this.
bool ratecontrol_vbv_runs(const oriel_param &p);
// Where a VBV runs, a buffer smaller than one frame's refill at the frame
// rate cannot take a frame: it is raised to that, with a warning naming the
// size used. Open applies it before its configuration lines, the set-up
// after a reconfiguration again.
void ratecontrol_buffer_holds_a_frame(oriel_param &p);
// Whether the record gives a VBV buffer, a VBV running with it or not: the
// lookahead's cost estimate under CRF asks only this.
inline bool ratecontrol_vbv_buffer_given(const oriel_param &p) { return p.vbv_bufsize > 0; }
// Without vfr, or without a time base of its own, a tick of the stamps is a
// frame: the record's time base becomes the inverse of fps_num/fps_den (open,
// reconfiguration and the set-up after it all follow this one rule). True
// when that changed the time base.
bool frame_rate_time_base(oriel_param &p, int32_t fps_num, int32_t fps_den);
RateControl *ratecontrol_init(oriel_param *param, const EncSizeAndPos *geometry, const SeqParamSet *sps);
void ratecontrol_destroy(RateControl *rc);
// Re-derives the figures after the parameters changed.
void ratecontrol_setup(RateControl *rc);
// Plans the frame; returns its slice QP.
int32_t ratecontrol_frame_start(RateControl *rc, RcFrame &frame);
float ratecontrol_frame_qscale(RateControl *rc, RcFrame &frame);
// bits: 8 x the bytes of the frame's NAL units.
void ratecontrol_frame_update(RateControl *rc, RcFrame &frame, int64_t bits);

// After each macroblock, with the bits it produced and the QP it was coded
// with; at the end of a row, under VBV, re-plans sums->mb_qp for the rows left.
void ratecontrol_row_update(RateControl *rc, RcFrame &frame, int32_t mb_x, int32_t mb_y, int32_t bits, int32_t mb_qp);
// Buffer fill left for a frame once the frames before it, finished or still in
// flight (at the larger of their planned and estimated sizes), have left the
// buffer. The caller holds the rate control's lock.
double ratecontrol_fill_before(const RateControl *rc, const RcSums &frame);
// Bits predicted for row y at quantiser scale q.
float ratecontrol_predict_row(const RcFrame &frame, const BitPredictor *pred, int32_t y, float q);

// Frames a second of the record (25 without a usable rate).
double fps_of(const oriel_param *p);
// Seconds per tick of the record's time base (0.04 without one).
double seconds_per_tick_of(const oriel_param *p);
// The buffer fill's unit, bits x half ticks per second, from bits and back.
inline double fill_of_bits(double bits, double seconds_per_tick) { return bits / seconds_per_tick * 2; }
inline double bits_of_fill(double fill, double seconds_per_tick) { return fill * seconds_per_tick * 0.5; }
// Frame durations are kept in half ticks of the time base.
template <typename Ticks>
constexpr Ticks half_ticks_of_ticks(Ticks ticks) {
  return ticks * 2;
}
inline double seconds_of_half_ticks(double half_ticks, double seconds_per_tick) {
  return half_ticks * seconds_per_tick * 0.5;
}
// Whole ticks of a duration in half ticks; an odd half tick is dropped.
constexpr int64_t whole_ticks_of_half_ticks(int64_t half_ticks) { return half_ticks / 2; }
// A frame's duration in seconds from its duration in half ticks.
double ratecontrol_duration_seconds(const RateControl *rc, int64_t duration);
// The half ticks of the caller's clock in which the frame is sent, which its
// budget and the buffer's refill count: its duration, but none when that
// clock gives it no time (caller_clock_advance). The frame keeps its duration
// (a frame: its stamp is repaired a frame on) for what the frame is like: its
// complexity per second and the level's size limit.
int64_t ratecontrol_clock_duration(const RcFrame &frame);
// The longest step of the caller's clock that is still a step of the same
// clock: a second, or a frame at rates below one a second. A longer step
// forward is a pause (ratecontrol_budget_duration), a longer one back may be
// the clock started anew.
double longest_clock_step_seconds(double fps);
// The part of a frame's duration (half ticks) that counts as time the
// average bitrate was to be spent over: at most the longest step of the
// clock. Longer is a pause in the stamps (camera stopped, call on hold),
// during which nothing was to be sent.
int64_t ratecontrol_budget_duration(const RateControl *rc, int64_t duration);

}  // namespace oriel_ns

#endif
