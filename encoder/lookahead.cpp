#include "lookahead.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>

#include "encoder/caller_clock.h"
#include "encoder/common/exact_math.h"
#include "encoder/frame.h"
#include "encoder/geometry.h"
#include "encoder/log.h"
#include "encoder/lookahead_aq.h"
#include "encoder/lookahead_cost.h"
#include "encoder/lookahead_mbtree.h"
#include "encoder/lowres.h"
#include "encoder/planes.h"
#include "encoder/ratecontrol.h"
#include "encoder/thread_task_group.h"
#include "encoder/tool_config.h"

namespace oriel_ns {

namespace {

// Type requests of the picture record; 6 is a key-frame request handled like I.
constexpr int32_t kTypeIdr = ORIEL_TYPE_IDR, kTypeI = ORIEL_TYPE_I, kTypeKey = 6;

// Repaired stamps are summed up in a line at most this often, in seconds of
// the stamps given out.
constexpr double kRepairSummarySeconds = 60;

bool is_i_like(int32_t request) { return request == kTypeIdr || request == kTypeI || request == kTypeKey; }

// One frame's length in ticks, at least one.
int64_t frame_ticks(const oriel_param *p) {
  if (p->timebase_num < 1 || p->fps_num < 1) return 1;
  const int64_t d = static_cast<int64_t>(p->timebase_den) * p->fps_den / p->timebase_num / p->fps_num;
  return d > 0 ? d : 1;
}

// The longest step of the caller's clock in ticks, at least one.
int64_t longest_clock_step_ticks(const oriel_param *p) {
  const double ticks = longest_clock_step_seconds(fps_of(p)) / seconds_per_tick_of(p);
  return std::max<int64_t>(1, static_cast<int64_t>(std::min<double>(ticks, INT64_MAX / 4)));
}

// Prepares each frame of a decision that is not yet prepared: its lowres
// copy, adaptive-quantisation offsets and intra cost.
class PreLookaheadGroup : public BondedTaskGroup {
 public:
  explicit PreLookaheadGroup(EncLookahead *la) : la_(la) {}
  void add(InputFrame *frame) {
    if (job_count < kLookaheadMaxWindow) frames_[job_count++] = frame;
  }
  void run_tasks(int32_t) override {
    const oriel_param *p = la_->param;
    for (int32_t j; (j = take_job()) >= 0;) {
      InputFrame *frame = frames_[j];
      lowres_frame_build(frame->lowres, frame, p);
      lookahead_aq_offsets(p, la_->geometry, frame);
      if (p->aq_mode == 0 && p->importarea_on) lookahead_mb_complexity(p, la_->geometry, frame);
      lookahead_intra_cost(la_, frame->lowres);
      frame->lowres->prepared = 1;
    }
  }

 private:
  EncLookahead *la_;
  InputFrame *frames_[kLookaheadMaxWindow];
};

// The working lists of one decision.
struct DecisionLists {
  // Entry 0: the previous decision's last frame (or null); then the queued
  // frames in order; then a null entry.
  ComLowres *lowres[kLookaheadMaxWindow + 2];
  InputFrame *frames[kLookaheadMaxOutput];  // the first queued frames
  int32_t frame_count;
};

void queue_append(InputFrame *&head, InputFrame *&tail, InputFrame *frame) {
  frame->next = nullptr;
  if (tail)
    tail->next = frame;
  else
    head = frame;
  tail = frame;
}

InputFrame *lookahead_pop_output(EncLookahead *la) {
  ScopedLock hold(la->output_lock);
  InputFrame *frame = la->output_head;
  if (!frame) return nullptr;
  la->output_head = frame->next;
  if (!la->output_head) la->output_tail = nullptr;
  la->output_count--;
  frame->next = nullptr;
  return frame;
}

InputFrame *lookahead_input_acquire(EncLookahead *la) {
  InputFrame *frame = nullptr;
  for (InputFrame *candidate : la->frame_list) {
    if (!candidate->busy[0] && !candidate->lowres->held) {
      frame = candidate;
      break;
    }
  }
  if (!frame) {
    frame = input_frame_create(la->param, la->geometry, true);
    la->frame_list.push_back(frame);  // created with its durations, timing fields and costs at zero
  }
  frame->index = la->next_index++;
  frame->busy[0] = 1;
  return frame;
}

void lookahead_attach_picture(EncLookahead *la, InputFrame *frame, const EncPicture *picture) {
  const EncSizeAndPos *g = la->geometry;
  for (int i = 0; i < 3; i++) {
    if (frame->plane[i]) {
      EncPlaneBase *plane = frame->plane[i];
      plane_copy_in(plane, picture->plane[i], picture->stride[i], g->plane_width[i], g->plane_height[i],
                    plane->aligned_width, plane->aligned_height);
    } else {
      frame->view[i]->data = picture->plane[i];
      frame->view[i]->stride = picture->stride[i];
    }
  }
}

void lookahead_enqueue(EncLookahead *la, InputFrame *frame) {
  ScopedLock hold(la->input_lock);
  if (la->pool && la->input_count >= la->wake_threshold) pool_wake_one(la);
  queue_append(la->input_head, la->input_tail, frame);
  la->input_count++;
}

// Durations of the frames of the window and the decision's lists; returns
// the number of frames listed.
int32_t lookahead_collect_frames(EncLookahead *la, DecisionLists &lists, PreLookaheadGroup &prepare) {
  const oriel_param *p = la->param;
  const int32_t window = std::min(std::max(p->cfg->LHLength, 1), kLookaheadMaxWindow);
  lists.lowres[0] = la->previous_lowres;
  lists.frame_count = 0;
  int32_t n = 0;
  ScopedLock hold(la->input_lock);
  // The caller's clock before the first queued frame, once a frame was decided.
  bool clocked = la->previous_lowres != nullptr;
  CallerClock clock = la->clock;
  const int64_t frame_length = half_ticks_of_ticks(frame_ticks(p));
  const int64_t longest_step = half_ticks_of_ticks(longest_clock_step_ticks(p));
  for (InputFrame *frame = la->input_head; frame && n < window; frame = frame->next) {
    ClockStep step{frame_length, false};
    if (clocked)
      step = caller_clock_advance(clock, frame->pts, frame_length, longest_step);
    else
      clock = CallerClock{frame->pts};
    clocked = true;
    // A stamp that gives the clock nothing new lasts a frame, as its repaired
    // stamp does, with no time of the clock to be sent in.
    frame->clock = clock;
    frame->clock_still = p->vfr && step.still;
    frame->duration = p->vfr ? step.duration : half_ticks_of_ticks<int64_t>(1);
    frame->duration_seconds = static_cast<float>(seconds_of_half_ticks(frame->duration, seconds_per_tick_of(p)));
    if (!frame->lowres->prepared) prepare.add(frame);
    lists.lowres[++n] = frame->lowres;
    if (lists.frame_count < kLookaheadMaxOutput) lists.frames[lists.frame_count++] = frame;
  }
  lists.lowres[n + 1] = nullptr;
  return n;
}

// How many frames this decision hands out: up to the first I-like frame.
int32_t lookahead_output_count(const EncLookahead *la, const DecisionLists &lists, int32_t n) {
  const int32_t wanted = std::min(std::max(la->param->cfg->LHOutput, 1), kLookaheadMaxOutput);
  int32_t c = wanted;
  for (int32_t i = 1; i <= wanted; i++) {
    if (!lists.lowres[i] || is_i_like(lists.lowres[i]->type_request)) {
      c = i;
      break;
    }
  }
  return std::min(c, n);
}

// The costs of entry b (whose frame is given) that rate control and the
// decision use.
void lookahead_frame_cost(EncLookahead *la, ComLowres *const *list, int32_t b, int32_t p0, int32_t p1,
                          const InputFrame *frame) {
  const oriel_param *p = la->param;
  ComLowres *f = list[b];
  f->intra_cost_total = f->totals[0][0];
  if (is_i_like(f->type_request)) {
    f->chosen_cost = f->totals_aq[0][0];
    f->plain_cost = f->totals[0][0];
    f->chosen_rows = f->row_costs[0][0];
  } else {
    const int32_t d0 = b - p0, d1 = p1 - b;
    f->chosen_cost = p->aq_mode != 0 ? f->totals_aq[d0][d1] : f->totals[d0][d1];
    f->plain_cost = f->totals[d0][d1];
    f->chosen_rows = f->row_costs[d0][d1];
  }
  // The estimate needs a cost to scale (log2 of 0 has no QP).
  if (aims_at_average_bitrate(*p) && p->cfg->LHCostScaleQPTh < kNoQpEstimate && la->rate_control &&
      f->plain_cost > 0) {
    const RateControl *rc = la->rate_control;
    const double g = std::min(std::max(seconds_of_half_ticks(frame->duration, seconds_per_tick_of(p)), 0.01), 1.0);
    const double rate_factor = rc->wanted_bits / rc->complexity_sum;
    const double qscale = exact_pow(f->plain_cost / (g / 0.04), 1 - p->cfg->QCompress) / rate_factor / 0.85;
    const double qp = 6 * exact_log2(qscale) + 12;
    if (std::isfinite(qp)) f->estimated_qp = static_cast<int32_t>(qp);
  }
}

// IDR, I or P, and the counters of the slice header.
void lookahead_decide_type(EncLookahead *la, InputFrame *frame) {
  const int32_t keyint = la->param->keyint;
  const int32_t index = frame->index;
  const int32_t request = frame->lowres->type_request;
  if (keyint == 1 || index == 0 || (keyint > 0 && index - la->last_keyframe_index >= keyint) ||
      request == kTypeIdr) {
    frame->nal_ref_idc = 3;
    frame->nal_unit_type = 5;
    frame->slice_type = ORIEL_SLICE_I;
    frame->keyframe = 1;
  } else if (request == kTypeI || request == kTypeKey) {
    frame->nal_ref_idc = 2;
    frame->nal_unit_type = 1;
    frame->slice_type = ORIEL_SLICE_I;
    frame->keyframe = 1;
  } else {
    frame->nal_ref_idc = 2;
    frame->nal_unit_type = 1;
    frame->slice_type = ORIEL_SLICE_P;
    frame->keyframe = 0;
  }
  if (frame->keyframe) {
    la->last_keyframe_index = index;
    if (frame->nal_unit_type == 5) {
      la->frame_num_counter = 0;
      la->ref_counter = 0;
      la->last_idr_index = index;
      if (index > 0) la->idr_pic_id_toggle ^= 1;
    }
  }
  frame->scene_cut = frame->static_content = frame->boost = frame->low_motion = 0;
  frame->frame_num = la->frame_num_counter;
  frame->ref_count_since_idr = la->ref_counter;
  la->frame_num_counter++;
  la->ref_counter++;
  frame->idr_pic_id = la->idr_pic_id_toggle;
  frame->poc = 2 * (index - std::max(0, la->last_idr_index));
  frame->coded_index = frame->lowres->coded_number;
}

// Durations since the last key frame; no reordering, so no output delay.
void lookahead_frame_timing(EncLookahead *la, InputFrame *frame) {
  frame->timing_duration_sum = la->duration_sum;
  frame->timing_output_delay = 0;
  if (frame->keyframe) la->duration_sum = 0;
  // Time stamps may span the whole 64-bit range: the sum saturates.
  if (__builtin_add_overflow(la->duration_sum, frame->duration, &la->duration_sum))
    la->duration_sum = frame->duration > 0 ? INT64_MAX : INT64_MIN;
  frame->rc_duration = frame->duration;
}

// A clock that keeps going back (a coarse clock, a capture source that swaps
// or jitters its stamps) is named once, with its first repaired stamp; the
// repairs after it are counted, and summed up at most once a minute of the
// stamps given out and at the end.
void note_repaired_stamp(EncLookahead *la, int64_t submitted, int64_t given_out) {
  if (la->repair_named) {
    la->repairs_unreported++;
    return;
  }
  oriel_log(la->param, ORIEL_LOG_WARNING, "pts %" PRId64 " should be increased\n", submitted);
  la->repair_named = true;
  la->repairs_reported_pts = given_out;
}

// Damping thresholds of the inter costs from the QP estimated for the frame
// before the decision: full below the QP threshold, shrinking above it.
void lookahead_cost_scale(EncLookahead *la, const ComLowres *previous) {
  const EncToolConfig *cfg = la->param->cfg;
  const int32_t m = cfg->LHCostScaleQPTh;
  if (m == 0) return;
  const int32_t t = previous ? previous->estimated_qp : kNoQpEstimate;
  if (m < t) {
    la->cost_scale_t1 = cfg->LHCostScaleCostTh1;
    la->cost_scale_t2 = cfg->LHCostScaleCostTh2;
    return;
  }
  const double r = static_cast<double>(2 * t - m) / m;
  la->cost_scale_t1 = r > 0 ? static_cast<int32_t>(cfg->LHCostScaleCostTh1 * r) : 0;
  la->cost_scale_t2 = r > 0 ? static_cast<int32_t>(cfg->LHCostScaleCostTh2 * r) : 0;
}

}  // namespace

EncLookahead::EncLookahead(const EncSizeAndPos *geometry_, oriel_param *param_, const uint16_t *mv_cost_row_,
                           RateControl *rate_control_, ThreadPool *pool_)
    : param(param_), geometry(geometry_), rate_control(rate_control_), mv_cost_row(mv_cost_row_) {
  pool = pool_;
  last_idr_index = last_keyframe_index = -param->keyint;
  wake_threshold = std::max(1, param->cfg->LHLength);
  memory.reserve(geometry->mb_width * 32 + 160);
  memory.commit("EncLookahead");
  propagate_row = memory.get<int32_t>();
}

EncLookahead::~EncLookahead() {
  for (InputFrame *frame : frame_list) {
    lowres_frame_destroy(frame->lowres);
    frame->lowres = nullptr;
    input_frame_destroy(frame);
  }
  aligned_free(memory.base);
}

void lookahead_report_repairs(EncLookahead *la) {
  if (la->repairs_unreported > 0)
    oriel_log(la->param, ORIEL_LOG_WARNING, "pts should be increased: %" PRId64 " more repaired\n",
              la->repairs_unreported);
  la->repairs_unreported = 0;
  la->repairs_reported_pts = la->last_pts;
}

void lookahead_push(EncLookahead *la, const EncPicture *picture) {
  if (!picture) {
    lookahead_report_repairs(la);
    la->primed = 1;
    return;
  }
  const EncToolConfig *cfg = la->param->cfg;
  int64_t pts = picture->pts;
  if (la->stamped && pts <= la->last_pts) {
    // A stamp that does not move on from the caller's previous one carries
    // no time: it gets a frame's. One that moves on, still behind after a
    // jump back, gets a tick, so that the stamps given out meet the caller's
    // own again as soon as these pass them.
    const int64_t step = pts > la->last_submitted_pts ? 1 : frame_ticks(la->param);
    // At the top of the range the stamps stay there rather than wrap round.
    pts = la->last_pts > INT64_MAX - step ? INT64_MAX : la->last_pts + step;
    note_repaired_stamp(la, picture->pts, pts);
  }
  la->stamped = true;
  la->last_pts = pts;
  la->last_submitted_pts = picture->pts;
  if (la->repairs_unreported > 0 &&
      seconds_of_half_ticks(half_ticks_between(la->repairs_reported_pts, pts), seconds_per_tick_of(la->param)) >=
          kRepairSummarySeconds)
    lookahead_report_repairs(la);
  InputFrame *frame = lookahead_input_acquire(la);
  // Durations follow the caller's clock, the output its repaired stamps.
  frame->pts = picture->pts;
  frame->out_pts = pts;
  frame->lowres->type_request = frame->index == 0 ? kTypeI : picture->type_request;
  frame->lowres->frame_index = frame->index;
  frame->lowres->prepared = 0;
  lookahead_attach_picture(la, frame, picture);
  if (!(cfg->LHLength != 0 && frame->index + 1 < cfg->LHLength + cfg->LHDelay)) la->primed = 1;
  lookahead_enqueue(la, frame);
}

void lookahead_decide(EncLookahead *la) {
  const oriel_param *p = la->param;
  const EncToolConfig *cfg = p->cfg;
  DecisionLists lists;
  PreLookaheadGroup prepare(la);
  const int32_t n = lookahead_collect_frames(la, lists, prepare);
  prepare.run(la->pool);
  CostEstimateGroup costs(la, lists.lowres);
  if (cfg->LHThreads > 1) {
    // Every inter estimate of the window at once, for the pool to share.
    for (int32_t j = n; j >= (la->previous_lowres ? 1 : 2); j--) costs.add(j - 1, j, j);
    costs.run_and_reset(la->pool);
  }

  int32_t c = lookahead_output_count(la, lists, n);
  for (int32_t j = 0; j < c; j++) {
    lists.lowres[j + 1]->coded_number = la->coded_counter++;
    if (la->previous_lowres && cfg->LHLength > 0) lookahead_mbtree(la, lists.lowres, j, 0, costs);
    if (is_i_like(lists.lowres[j + 1]->type_request)) {
      c = j + 1;
      break;
    }
  }
  if (c == 0) return;

  lists.lowres[1]->estimated_qp = kNoQpEstimate;
  if (!is_i_like(lists.lowres[1]->type_request)) {
    lookahead_cost_scale(la, lists.lowres[0]);
    for (int32_t j = 1; lists.lowres[j]; j++) {
      const int32_t p0 = is_i_like(lists.lowres[j]->type_request) ? j : j - 1;
      if (lists.lowres[p0]) costs.add(p0, j, j);
    }
    costs.run_and_reset(la->pool);
  }
  for (int32_t j = 1; j <= c; j++) {
    const int32_t p0 = is_i_like(lists.lowres[j]->type_request) ? j : j - 1;
    lookahead_frame_cost(la, lists.lowres, j, p0, j, lists.frames[j - 1]);
  }

  {
    ScopedLock hold(la->input_lock);
    for (int32_t j = 0; j < c; j++) {
      InputFrame *frame = la->input_head;
      la->input_head = frame->next;
      frame->next = nullptr;
    }
    if (!la->input_head) la->input_tail = nullptr;
    la->input_count -= c;
  }
  ScopedLock hold(la->output_lock);
  for (int32_t j = 0; j < c; j++) {
    InputFrame *frame = lists.frames[j];
    frame->out_dts = frame->out_pts;
    lookahead_decide_type(la, frame);
    lookahead_frame_timing(la, frame);
    queue_append(la->output_head, la->output_tail, frame);
    la->output_count++;
  }
  if (la->previous_lowres) la->previous_lowres->held = 0;
  la->previous_lowres = lists.frames[c - 1]->lowres;
  la->clock = lists.frames[c - 1]->clock;
  la->previous_lowres->held = 1;
  if (cfg->Mbtree && is_i_like(la->previous_lowres->type_request)) {
    // The key frame that ended the decision draws on the frames queued after
    // it; they are prepared up to the end of the window.
    ComLowres *after_key[kLookaheadMaxWindow + 2];
    int32_t m = 0;
    after_key[m++] = la->previous_lowres;
    for (int32_t j = c + 1; j <= n; j++) after_key[m++] = lists.lowres[j];
    after_key[m] = nullptr;
    CostEstimateGroup key_costs(la, after_key);
    lookahead_mbtree(la, after_key, 0, 1, key_costs);
  }
}

void EncLookahead::run_job(int32_t) {
  {
    ScopedLock hold(input_lock);
    if (input_count < 1 || busy || !accepting) {
      help_wanted.store(0);
      return;
    }
    busy = 1;
  }
  lookahead_decide(this);
  ScopedLock hold(input_lock);
  if (waiting) {
    done_event.signal();
    waiting = 0;
  }
  busy = 0;
}

InputFrame *lookahead_pull_threaded(EncLookahead *la) {
  if (!la->primed) return nullptr;
  if (InputFrame *frame = lookahead_pop_output(la)) return frame;
  la->run_job(-1);
  bool wait;
  {
    ScopedLock hold(la->input_lock);
    la->waiting = la->busy;
    wait = la->waiting != 0;
  }
  if (wait) la->done_event.wait();
  return lookahead_pop_output(la);
}

InputFrame *lookahead_pull_inline(EncLookahead *la) {
  if (!la->primed) return nullptr;
  if (InputFrame *frame = lookahead_pop_output(la)) return frame;
  {
    ScopedLock hold(la->input_lock);
    if (la->input_count < 1) {
      la->help_wanted.store(0);
      return nullptr;
    }
    la->busy = 1;
  }
  lookahead_decide(la);
  {
    ScopedLock hold(la->input_lock);
    la->busy = 0;
  }
  return lookahead_pop_output(la);
}

void lookahead_stop(EncLookahead *la) {
  if (!la->pool) return;
  bool wait;
  {
    ScopedLock hold(la->input_lock);
    if (la->input_count == 0) return;
    la->waiting = la->busy;
    la->accepting = 0;
    wait = la->waiting != 0;
  }
  if (wait) la->done_event.wait();
}

void lookahead_frame_unreferenced(EncLookahead *la) { la->frame_num_counter--; }

}  // namespace oriel_ns
