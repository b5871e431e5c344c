#include "ratecontrol.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "encoder/common/exact_math.h"
#include "encoder/geometry.h"
#include "encoder/level_table.h"
#include "encoder/log.h"
#include "encoder/lowres.h"
#include "encoder/param_sets.h"
#include "encoder/tune.h"

namespace oriel_ns {

namespace {

constexpr int kP = ORIEL_SLICE_P;
constexpr int kI = ORIEL_SLICE_I;

template <typename T>
T clip(T v, T lo, T hi) {
  return std::min(std::max(v, lo), hi);
}

// Buffer and time figures in integers: time bases at the extremes of their
// 32-bit terms give quotients far outside any integer, which saturate.
template <typename T>
T saturate(double v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  if (v >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(v);
}

int64_t saturating_add(int64_t a, int64_t b) {
  int64_t sum;
  return __builtin_add_overflow(a, b, &sum) ? (b > 0 ? INT64_MAX : INT64_MIN) : sum;
}

bool is_crf(const RateControl *rc) { return rc->param->rc_method == ORIEL_RC_CRF; }
bool is_abr(const RateControl *rc) { return aims_at_average_bitrate(*rc->param); }

int history_slot(int32_t frame_num) { return ((frame_num % 16) + 16) % 16; }

void init_predictor(BitPredictor &p, float coeff, float coeff_floor) {
  p.coeff = coeff;
  p.coeff_floor = coeff_floor;
  p.weight = 1;
  p.decay = 0.5f;
  p.offset = 0;
}

// Derives the buffer figures from vbv_maxrate and vbv_bufsize.
void setup_vbv_figures(RateControl *rc) {
  const oriel_param *p = rc->param;
  rc->vbv_peak_bps = p->vbv_maxrate * 1000.0;
  rc->fill_per_frame = rc->vbv_peak_bps / rc->fps;
  rc->vbv_size = p->vbv_bufsize * 1000.0;
  rc->single_frame_buffer = rc->fill_per_frame * 1.1 > rc->vbv_size;
  // The buffer may take a frame below the unconstrained QP only when it is
  // the rate itself (maximum rate not above the target): both in bit/s.
  rc->qp_may_drop = is_abr(rc) && rc->target_bps >= rc->vbv_peak_bps;
  if (rc->bitrate_mode && is_abr(rc))
    rc->sum_decay =
        1 - std::max(0.0, 1.5 - rc->fill_per_frame * rc->fps / rc->target_bps) * (rc->fill_per_frame / rc->vbv_size) * 0.5;
}

void setup_crf(RateControl *rc) {
  const oriel_param *p = rc->param;
  EncToolConfig *cfg = rc->cfg;
  const double base = rc->mb_count * 80.0;
  const float offset = cfg->Mbtree ? (1 - cfg->QCompress) * 13.5f : 0.0f;
  rc->crf_factor = exact_pow(base, cfg->Mbtree ? 0.0 : 1 - rc->qcompress) / qp_to_qscale(p->crf + offset);
  rc->crf_max_offset = 0;
  if (p->crf_max != 0) {
    rc->crf_max_offset = p->crf_max - p->crf;
    if (rc->crf_max_offset <= 0) {
      oriel_log(p, ORIEL_LOG_WARNING, "CRF max must be greater than CRF\n");
      rc->crf_max_offset = 0;
    }
  }
  rc->crf_min_offset = p->crf_min != 0 ? p->crf - p->crf_min : 0;
}

void setup_const_qp(RateControl *rc) {
  const int32_t qp = rc->param->qp;
  rc->const_qp[kP] = qp;
  rc->const_qp[ORIEL_SLICE_B] = qp;
  rc->const_qp[kI] = static_cast<int32_t>(clip(static_cast<float>(qp) - rc->i_qp_offset + 0.5f, 0.0f, 69.0f));
}

// Ratio of the buffer fill to its size; 1 (full) without a buffer.
double vbv_ratio(const RateControl *rc) { return rc->vbv_size > 0 ? rc->vbv_fill / rc->vbv_size : 1.0; }

// After a new target the model's qscale moves by the ratio of the targets,
// as if the content's bits followed 1 / qscale. Those of text and flat areas
// at low QPs fall several times faster: the frames then code far below the
// new target, and the sums, learnt at the old QPs, hold the model there for
// seconds. So the frames after the change are weighed against what the
// sums expected of them, and where they code far less, what was learnt
// before is dropped: the model rests on the frames at the new target.
// Content that follows the model closely enough (camera content) keeps it,
// and with it the rate it would have had without a check.
//
// The share of what the sums expect that the frames must fall below: text
// after a drop to a quarter codes well under half of it, camera content
// near all of it. Anywhere from 0.6 to 0.9 flower, film_people and cockatoo
// keep their model after 1, 4 and 60 s and the terminal with a webcam inset
// drops it, its first second after 4 s at 515 to 522 kbit/s of 500; the
// share moves only the frame at which text drops the history (a row of the
// stream table). At 0 nothing is dropped and that terminal codes 20 to 30 %
// below the target for seconds; at 1 the first camera frames that code
// below what the sums expect drop it.
constexpr double kShareExpected = 0.75;

void start_new_target_check(RateControl *rc, double ratio) {
  NewTargetCheck &c = rc->new_target;
  c = NewTargetCheck{0, 0, rc->complexity_sum / rc->wanted_bits, 0, 0, rc->complexity_sum, rc->wanted_bits};
  // Not weighed, but left with what was learnt before: the frames planned
  // before the change, those coded while the QP climbs to the new level (a
  // step a frame at most), and the first at that level, whose reference was
  // coded on the way. They lean on the old QP and say little of the new:
  // weighing from the second frame on, flower after a drop to a quarter at
  // 4 s drops its history on them and codes its first second 26 % over the
  // target.
  int32_t planned = 0;
  for (int32_t i = 0; i < rc->in_flight_count; i++) planned += rc->in_flight[i]->active;
  const double climbing = std::ceil(6 * std::fabs(exact_log2(ratio)) / rc->cfg->QpStep);
  c.settling = planned + static_cast<int32_t>(climbing) + 1;
}

// After each frame's update of the sums, with what it added to them.
void check_new_target(RateControl *rc, double complexity, double wanted) {
  NewTargetCheck &c = rc->new_target;
  if (c.frames < 0) return;
  const bool settling = ++c.frames <= c.settling;
  c.before_complexity = (c.before_complexity + (settling ? complexity : 0)) * rc->sum_decay;
  c.before_wanted = (c.before_wanted + (settling ? wanted : 0)) * rc->sum_decay;
  if (settling) return;
  c.complexity += complexity;
  c.wanted += wanted;
  // A frame's bits swing with its content, and the mean of n frames by
  // about 1 / sqrt(n) of it: the fewer the frames weighed, the further
  // below the share they must code. Without it the first quiet frames of
  // flower after a drop at 1 or 4 s drop its history, and its first second
  // codes 7 to 9 % over the target.
  const double weighed = c.frames - c.settling;
  if (c.complexity < kShareExpected * (1 - 1 / std::sqrt(weighed)) * c.expected * c.wanted) {
    // What was learnt before keeps the weight of a frame's budget at the
    // new target, as open starts the sums, at the level the frames weighed
    // show. Kept at its own level, four times theirs after a drop to a
    // quarter, that one frame held the low-detail clips' frames a fifth
    // under their budget for the rest of the second.
    const double kept = std::min(c.before_wanted, rc->target_bps / rc->fps);
    rc->complexity_sum += kept * c.complexity / c.wanted - c.before_complexity;
    rc->wanted_bits += kept - c.before_wanted;
    c.frames = -1;
  } else if (c.frames >= rc->fps) {
    // A second after the change the frames at the new level outweigh the
    // settling ones, and the sums have learnt much of what they show. Two
    // seconds code the shared clips' drops alike; a third of a second ends
    // before typed text shows its gap (the stream table's drop row).
    c.frames = -1;
  }
}

// The buffer's size in fill units.
int64_t buffer_cap(const RateControl *rc) {
  return saturate<int64_t>(fill_of_bits(rc->vbv_size, rc->seconds_per_tick));
}

}  // namespace

float qp_to_qscale(float qp) { return 0.85f * exact_exp2f((qp - 12) / 6); }

float qscale_to_qp(float qscale) { return 6 * exact_log2f(qscale / 0.85f) + 12; }

float rc_predict(const BitPredictor &p, float qscale, float cost) {
  return (p.coeff * cost + p.offset) / (p.weight * qscale);
}

void rc_predictor_update(BitPredictor &p, float qscale, float cost, float bits) {
  if (cost < 10) return;
  const float old = p.coeff / p.weight;
  const float fresh = std::max((bits * qscale - p.offset / p.weight) / cost, p.coeff_floor);
  float clipped = std::min(std::max(fresh, old / 1.5f), old * 1.5f);
  float rest = bits * qscale - clipped * cost;
  if (rest < 0) {
    rest = 0;
    clipped = fresh;
  }
  p.coeff = p.decay * p.coeff + clipped;
  p.offset = p.decay * p.offset + rest;
  p.weight = p.decay * p.weight + 1;
}

double fps_of(const oriel_param *p) {
  if (p->fps_num < 1 || p->fps_den < 1) return 25;
  return static_cast<double>(p->fps_num) / p->fps_den;
}

double seconds_per_tick_of(const oriel_param *p) {
  if (p->timebase_num < 1 || p->timebase_den < 1) return 0.04;
  return static_cast<double>(p->timebase_num) / p->timebase_den;
}

double ratecontrol_duration_seconds(const RateControl *rc, int64_t duration) {
  return seconds_of_half_ticks(duration, rc->seconds_per_tick);
}

int64_t ratecontrol_clock_duration(const RcFrame &frame) { return frame.clock_still ? 0 : frame.duration; }

double longest_clock_step_seconds(double fps) { return std::max(1.0, 1 / fps); }

int32_t ratecontrol_vbv_maxrate(const oriel_param &p) { return oriel_vbv_fill_rate(&p); }

bool ratecontrol_vbv_runs(const oriel_param &p) { return oriel_vbv_runs(&p); }

void ratecontrol_buffer_holds_a_frame(oriel_param &p) {
  if (!ratecontrol_vbv_runs(p)) return;
  // A frame rate far below one a second gives a frame beyond 32 bits.
  const int32_t one_frame = saturate<int32_t>(ratecontrol_vbv_maxrate(p) / fps_of(&p));
  if (p.vbv_bufsize >= one_frame) return;
  p.vbv_bufsize = one_frame;
  oriel_log(&p, ORIEL_LOG_WARNING, "WARNING: VBV buffer size cannot be smaller than one frame, using %d kbit\n",
            p.vbv_bufsize);
}

bool frame_rate_time_base(oriel_param &p, int32_t fps_num, int32_t fps_den) {
  if (p.timebase_num != 0 && p.timebase_den != 0 && p.vfr != 0) return false;
  const bool changed = p.timebase_num != fps_den || p.timebase_den != fps_num;
  p.timebase_num = fps_den;
  p.timebase_den = fps_num;
  return changed;
}

int64_t ratecontrol_budget_duration(const RateControl *rc, int64_t duration) {
  const double longest = longest_clock_step_seconds(rc->fps);
  return std::min(duration, saturate<int64_t>(half_ticks_of_ticks(longest / rc->seconds_per_tick)));
}

RateControl *ratecontrol_init(oriel_param *param, const EncSizeAndPos *geometry, const SeqParamSet *sps) {
  RateControl *rc = new RateControl();
  oriel_param *p = param;
  EncToolConfig *cfg = param->cfg;
  rc->param = param;
  rc->cfg = cfg;
  rc->mb_width = geometry->mb_width;
  rc->mb_height = geometry->mb_height;
  rc->mb_count = geometry->mb_count;
  rc->sps = sps;
  rc->bitrate_mode = p->rc_method != ORIEL_RC_CQP;
  rc->fps = fps_of(p);
  rc->seconds_per_tick = seconds_per_tick_of(p);

  rc->qcompress = cfg->QCompress;
  rc->target_bps = p->bitrate * 1000.0;
  rc->tolerance = p->rate_tolerance;
  rc->sum_decay = 1;
  rc->last_type = -1;
  rc->new_target.frames = -1;

  if (ratecontrol_vbv_runs(*p) && p->vbv_maxrate >= 1 && p->vbv_maxrate < p->bitrate)
    oriel_log(p, ORIEL_LOG_WARNING,
              "vbv-maxrate %d kbit/s is below the bitrate %d kbit/s: the buffer is refilled at the bitrate\n",
              p->vbv_maxrate, p->bitrate);
  p->vbv_maxrate = ratecontrol_vbv_maxrate(*p);
  if (ratecontrol_vbv_runs(*p)) {
    // Open's validation has raised it already, before printing it.
    ratecontrol_buffer_holds_a_frame(*p);
    setup_vbv_figures(rc);
    if (p->vbv_init > 1) p->vbv_init = clip(p->vbv_init / p->vbv_bufsize, 0.0, 1.0);
    p->vbv_init = clip(std::max(p->vbv_init, rc->fill_per_frame / rc->vbv_size), 0.0, 1.0);
    rc->fill = rc->fill_min = saturate<int64_t>(fill_of_bits(rc->vbv_size * p->vbv_init, rc->seconds_per_tick));
    rc->vbv_on = 1;
  }

  if (rc->bitrate_mode) {
    rc->qp_avg_weight = 0.01;
    rc->qp_avg_sum = (is_crf(rc) ? p->crf : 24) * 0.01;
    const double e = cfg->Mbtree ? 1 : rc->qcompress;
    rc->complexity_sum = 0.01 * std::sqrt(static_cast<double>(rc->mb_count)) * exact_pow(700000.0, e);
    rc->last_type = kI;
    rc->wanted_bits = rc->target_bps / rc->fps;
  }

  rc->i_qp_offset = 6 * exact_log2f(p->ipratio);
  setup_const_qp(rc);
  rc->qscale_step = exact_exp2(cfg->QpStep / 6.0);
  rc->prev_qscale = qp_to_qscale(26);
  for (int t = 0; t < 3; t++) {
    rc->prev_qscale_by_type[t] = qp_to_qscale(24);
    rc->qscale_min[t] = qp_to_qscale(p->qpmin);
    rc->qscale_max[t] = qp_to_qscale(p->qpmax);
    const float coeff = t == kI ? 1.5f : 1.0f;
    init_predictor(rc->frame_pred[t], coeff, coeff / 2);
    for (BitPredictor &row : rc->row_pred[t]) init_predictor(row, 0.25f, 0.0625f);
  }
  rc->new_content_pred = rc->frame_pred[kI];
  rc->last_scene_frame_num = rc->last_scene_poc = rc->last_boost_frame_num = -256;

  if (is_crf(rc)) {
    setup_crf(rc);
    cfg->AdaptQCompress = 0;
  }
  return rc;
}

void ratecontrol_destroy(RateControl *rc) { delete rc; }

void ratecontrol_setup(RateControl *rc) {
  oriel_param *p = rc->param;
  EncToolConfig *cfg = rc->cfg;
  rc->fps = fps_of(p);
  frame_rate_time_base(*p, p->fps_num, p->fps_den);
  // The running duration is held in half ticks and the buffer fill in bits x
  // half ticks per second: a new tick (time base, frame rate without vfr, vfr
  // switched) carries both over in the new unit, so that the time so far and
  // the bits in the buffer stay.
  const double ticks_per_old_tick = rc->seconds_per_tick / seconds_per_tick_of(p);
  rc->seconds_per_tick = seconds_per_tick_of(p);
  if (ticks_per_old_tick != 1) {
    auto convert = [&](double ticks) { return std::round(ticks * ticks_per_old_tick); };
    rc->total_duration = saturate<uint64_t>(convert(static_cast<double>(rc->total_duration)));
    rc->fill = saturate<int64_t>(convert(static_cast<double>(rc->fill)));
    rc->fill_min = saturate<int64_t>(convert(static_cast<double>(rc->fill_min)));
  }

  setup_const_qp(rc);
  // total_duration goes on, like total_bits: restarted alone, it would weigh
  // every bit so far against the budget of the time since the change.
  rc->qcompress = cfg->QCompress;
  // A cap below the average bitrate holds: the target comes down to it
  // before the sums are scaled to the new target.
  if (ratecontrol_vbv_runs(*p) && p->vbv_maxrate >= 1 && p->vbv_maxrate < p->bitrate) {
    oriel_log(p, ORIEL_LOG_WARNING, "WARNING: max bitrate less than average bitrate, assuming CBR\n");
    p->bitrate = p->vbv_maxrate;
  }
  // Without an old bitrate there is nothing to rescale by.
  if (rc->target_bps > 0) {
    const double ratio = p->bitrate * 1000.0 / rc->target_bps;
    rc->fill = static_cast<int64_t>(ratio * rc->fill);
    // The average-bitrate sums hold the old target: scaled with it, a new
    // target moves the next frame's QP instead of the average over the
    // whole stream so far.
    if (is_abr(rc) && ratio > 0) {
      // Frames still in flight update the sums and the check meanwhile.
      ScopedLock hold(rc->lock);
      rc->wanted_bits *= ratio;
      rc->total_bits = static_cast<int64_t>(ratio * rc->total_bits);
      if (ratio != 1) start_new_target_check(rc, ratio);
    }
  }
  rc->target_bps = p->bitrate * 1000.0;
  rc->tolerance = p->rate_tolerance;

  if (ratecontrol_vbv_runs(*p)) {
    ratecontrol_buffer_holds_a_frame(*p);
    setup_vbv_figures(rc);
    // A smaller buffer cannot hold more than it did: the fill the frames
    // are planned against is capped to it at once.
    const int64_t cap = buffer_cap(rc);
    rc->fill = std::min(rc->fill, cap);
    rc->fill_min = std::min(rc->fill_min, cap);
  }

  if (is_crf(rc)) {
    p->qp = static_cast<int32_t>(p->crf);
    p->bitrate = 0;
    setup_crf(rc);
  }
}

namespace {

// Lowres total of the frame for its slice type; copies the matching row costs.
int32_t ratecontrol_frame_cost(RateControl *rc, RcFrame &frame) {
  const ComLowres *lowres = frame.lowres;
  const bool intra = frame.slice_type == kI;
  const int d = intra ? 0 : 1;
  const int32_t total = rc->param->aq_mode != 0 ? lowres->totals_aq[d][0] : lowres->totals[d][0];
  // A total the lookahead has not estimated (negative) is no cost at all: the
  // model then keeps the last qscale and the buffer checks have nothing to weigh.
  const int32_t cost = std::max(total, 0);
  if (rc->cfg->AdaptQCompress && frame.slice_type == kP && lowres->moving_fraction < 0.2f)
    rc->qcompress = rc->cfg->QCompress + 0.05;
  std::copy(lowres->row_costs[d][0], lowres->row_costs[d][0] + rc->mb_height, frame.rows.cost);
  return cost;
}

double ratecontrol_get_qscale(RateControl *rc, const RcFrame &frame, double rate_factor) {
  double x, e;
  if (rc->cfg->Mbtree) {
    x = 0.04 / clip(ratecontrol_duration_seconds(rc, frame.duration), 0.01, 1.0);
    e = 1 - rc->cfg->QCompress;
  } else {
    x = frame.sums->blurred_complexity;
    e = 1 - rc->qcompress;
  }
  double q = exact_pow(x, e);
  if (!std::isfinite(q) || frame.sums->cost == 0) {
    // No model qscale for this frame: its update must not divide by one.
    rc->last_raw_qscale = 0;
    return rc->prev_qscale_by_type[frame.slice_type];
  }
  rc->last_raw_qscale = q;
  q /= rate_factor;
  rc->prev_qscale = q;
  return q;
}

// Per-layer size factor of the temporal-layer size target.
double layer_size_factor(const oriel_param *p, int32_t layer) {
  static const double gop8[3] = {0.88, 0.72, 1.2};
  static const double three_layers[3] = {1.48, 0.84, 0.84};
  static const double two_layers[3] = {1.4, 0.6, 1};
  const int l = clip(layer, 0, 2);
  if (p->sub_layer == 2) return p->svc_gop8 ? gop8[l] : three_layers[l];
  if (p->sub_layer == 1) return two_layers[l];
  return 1;
}

// Caps q after a scene change by what recent frames spent at their qscale.
double scene_history_cap(RateControl *rc, const RcFrame &frame, double q, double &q0) {
  const int32_t n = frame.frame_num;
  const FrameHistory *h = &rc->history[history_slot(n - 5)];
  for (int k = 1; k <= 4; k++) {
    const FrameHistory &c = rc->history[history_slot(n - k)];
    if (c.cost != 0 && static_cast<double>(rc->last_cost) / c.cost < 2) {
      h = &c;
      break;
    }
  }
  const double s = h->cost != 0 ? std::max(0.5, static_cast<double>(rc->last_cost) / h->cost) : 0.5;
  const double b = h->wanted_bits > 0 ? h->bits * s / h->wanted_bits : 0;
  const double step = b <= 1 ? 1 : b <= 1.5 ? 1.05 : b <= 2 ? 1.1 : b <= 3 ? 1.4 : 2;
  q = std::min(h->qscale * step, q);
  if (n - rc->last_scene_frame_num > 4) {
    double bits = 0, wanted = 0;
    for (int k = 1; k <= 4; k++) {
      bits += rc->history[history_slot(n - k)].bits;
      wanted += rc->history[history_slot(n - k)].wanted_bits;
    }
    const double g = wanted > 0 ? bits * s / wanted : 0;
    if (g < 0.2 && b < 0.2) {
      q = std::min(0.8 * h->qscale, q);
      q0 = q;
    } else if (g < 0.5 && b < 0.5) {
      q = std::min(0.9 * h->qscale, q);
      q0 = q;
    }
  }
  return q;
}

// A P frame whose inter cost is close to its intra cost is mostly new
// content, coded largely intra: its intra cost, else 0. The P predictor,
// taught by the frames before (static ones teach it next to nothing),
// cannot know its size.
int32_t new_content_cost(const RateControl *rc, const RcFrame &frame) {
  if (frame.slice_type != kP) return 0;
  const ComLowres *lowres = frame.lowres;
  const int32_t intra_cost = rc->param->aq_mode != 0 ? lowres->totals_aq[0][0] : lowres->totals[0][0];
  if (intra_cost <= 0 || static_cast<double>(lowres->totals[1][0]) < 0.75 * lowres->totals[0][0]) return 0;
  return intra_cost;
}

// Bits of the frame at qscale q for the buffer checks. Mostly new content
// is sized by what such P frames cost: grain, new in every frame, keeps the
// inter cost near the intra cost while a few QPs up it is quantised away
// and the frames code as skips. Sized as the I frame was, they would be held
// at the QP that fits that size into half a small buffer, far under their
// budget, and would never come down.
double predict_frame_bits(const RateControl *rc, const RcFrame &frame, double q, int32_t cost) {
  const double inter = rc_predict(rc->frame_pred[frame.slice_type], static_cast<float>(q), static_cast<float>(cost));
  const int32_t intra_cost = frame.sums->new_content_cost;
  if (intra_cost == 0) return inter;
  const float intra = rc_predict(rc->new_content_pred, static_cast<float>(q), static_cast<float>(intra_cost));
  return std::max(inter, static_cast<double>(intra));
}

double ratecontrol_clip_qscale(RateControl *rc, const RcFrame &frame, double q0) {
  const oriel_param *p = rc->param;
  const EncToolConfig *cfg = rc->cfg;
  const int type = frame.slice_type;
  double lo = rc->qscale_min[type], hi = rc->qscale_max[type];
  if (rc->crf_max_offset != 0) hi = std::min(hi, static_cast<double>(qp_to_qscale(rc->unclipped_qp + rc->crf_max_offset)));
  if (rc->crf_min_offset != 0) lo = std::max(lo, static_cast<double>(qp_to_qscale(rc->unclipped_qp - rc->crf_min_offset)));
  double q = q0;
  if (rc->vbv_on && rc->last_cost != 0) {
    BitPredictor &pred = rc->frame_pred[type];
    const float cost = static_cast<float>(rc->last_cost);
    if ((type == kP && !rc->scene_change) || (type == kI && rc->last_type == kI)) {
      if (vbv_ratio(rc) < 0.5) q /= std::min(std::max(2 * vbv_ratio(rc), 0.5), 1.0);
    }
    const int32_t since_scene = frame.frame_num - rc->last_scene_frame_num;
    if (cfg->RcSceneDetect && rc->last_scene_frame_num > 3 && since_scene > 1 &&
        since_scene <= saturate<int32_t>(2 / rc->seconds_per_tick) && vbv_ratio(rc) < 0.5)
      q = scene_history_cap(rc, frame, q, q0);

    if (p->sub_layer != 0) {
      float v = rc_predict(pred, static_cast<float>(q), cost);
      float w = v * static_cast<float>(layer_size_factor(p, frame.temporal_layer));
      if (cfg->RcStartupBoost && frame.ref_count_since_idr < 8) w *= 0.8f;
      bool close_enough = false;
      for (int i = 0; i < 100 && !close_enough; i++) {
        close_enough = std::fabs(w - v) / w < 0.05f;
        q = w > v ? q / 1.02 : q * 1.02;
        v = rc_predict(pred, static_cast<float>(q), cost);
      }
    }

    double v = predict_frame_bits(rc, frame, q, rc->last_cost);
    const double m = rc->vbv_size >= 5 * rc->vbv_peak_bps / rc->fps ? 2 : 1;
    if (v > rc->vbv_fill / m) {
      const double k = clip(rc->vbv_fill / (m * v), 0.2, 1.0);
      v *= k;
      q /= k;
    }
    const double n = rc->single_frame_buffer ? 1 : 2;
    if (v < rc->fill_per_frame / n) q *= clip(n * v / rc->fill_per_frame, 0.001, 1.0);
    q = std::max(q0, q);

    if (type == kP && !rc->single_frame_buffer) {
      const double space = ratecontrol_duration_seconds(rc, ratecontrol_clock_duration(frame)) * rc->vbv_peak_bps +
                           rc->vbv_fill - rc->vbv_size;
      const double b = predict_frame_bits(rc, frame, q, rc->last_cost);
      if (space > b) {
        q *= std::max(b / space, b / (0.5 * rc->vbv_size));
        q = std::max(q0 / 2, q);
      }
    }

    double limit = std::min(rc->frame_bits_max, std::max(rc->vbv_fill, 0.001));
    double b;
    if (cfg->RcSceneBoost && frame.boost) {
      limit = std::min(limit, rc->target_bps / 2.1);
      b = rc->last_cost * 1.6 / q;
    } else {
      b = predict_frame_bits(rc, frame, q, rc->last_cost);
    }
    if (b > limit) q *= b / limit;
    if (!rc->qp_may_drop) q = std::max(q0, q);
  }
  return std::min(std::max(q, lo), hi);
}

// Scene-change, static-content, boost and low-motion flags from the costs.
void ratecontrol_detect_content(RateControl *rc, RcFrame &frame) {
  const EncToolConfig *cfg = rc->cfg;
  const ComLowres *lowres = frame.lowres;
  const int32_t intra = lowres->totals[0][0];
  const int32_t inter = lowres->totals[1][0];
  const double r = static_cast<float>(inter) / static_cast<float>(intra);
  const double prev = rc->prev_cost_ratio;
  const int32_t threshold = (rc->param->width * rc->param->height / 256) * 10;

  rc->scene_change = 0;
  frame.static_content = 0;
  if ((cfg->RcSceneDetect || cfg->ScreenStaticMode) && intra > threshold &&
      ((prev < 0.6 && r >= 0.75) || (prev <= 0.05 && r >= 0.6) || (prev <= 0.01 && r >= 0.3 && r <= 0.7))) {
    rc->scene_change = cfg->RcSceneDetect != 0;
    frame.static_content = cfg->ScreenStaticMode != 0;
    rc->last_scene_poc = frame.poc;
  }
  if (cfg->ScreenStaticMode) {
    if (intra > threshold && ((r >= 0.95 && prev <= 0.7) || r >= 0.9)) {
      frame.static_content = 1;
      rc->last_scene_poc = frame.poc;
    }
    if (frame.has_ref && frame.ref_poc < rc->last_scene_poc) frame.static_content = 1;
  }

  frame.scene_cut = rc->scene_change;
  frame.boost = rc->scene_change && prev < 0.6 && r >= 0.75 && frame.frame_num - rc->last_boost_frame_num >= 40 &&
                intra / rc->mb_count >= 100;

  if (cfg->RcSceneDetect) {
    if (r < 0.75) {
      const int32_t m = inter / rc->mb_count;
      rc->low_inter_count = m < 6 ? rc->low_inter_count + 1 : 0;
      if (rc->low_inter_count > 3) rc->low_motion_run = 1;
      frame.low_motion =
          !frame.boost && rc->low_motion_run && r >= 0.02 && m >= 10 && intra / rc->mb_count >= 500;
    } else {
      rc->low_motion_run = 0;
      rc->low_inter_count = 0;
      frame.low_motion = 0;
    }
  }

  rc->prev_cost_ratio = r;
  if (rc->scene_change) {
    rc->last_scene_frame_num = frame.frame_num;
    if (frame.boost) rc->last_boost_frame_num = frame.frame_num;
  }
}

// Buffer fill for the frame being planned, net of the frames still in flight.
void ratecontrol_plan_vbv_fill(RateControl *rc, const RcFrame &frame) {
  ScopedLock hold(rc->lock);
  for (int32_t i = 0; i < rc->in_flight_count; i++) {
    RcSums &other = *rc->in_flight[i];
    if (!other.active || other.poc == frame.poc) continue;
    if (other.estimated_size > 1.2 * other.planned_size && other.last_row >= other.row_delay) {
      const float avg_qp = other.qp_sum_rows / (rc->mb_width * (other.last_row + 1));
      rc_predictor_update(rc->frame_pred[other.slice_type], qp_to_qscale(avg_qp), other.lowres_cost,
                          other.estimated_size);
      other.planned_size = other.estimated_size;
    }
  }
  rc->vbv_fill = ratecontrol_fill_before(rc, *frame.sums);
}

void track_in_flight(RateControl *rc, RcSums *sums) {
  ScopedLock hold(rc->lock);
  for (int32_t i = 0; i < rc->in_flight_count; i++)
    if (rc->in_flight[i] == sums) return;
  if (rc->in_flight_count < RateControl::kMaxFramesInFlight) rc->in_flight[rc->in_flight_count++] = sums;
}

void untrack_in_flight(RateControl *rc, const RcSums *sums) {
  for (int32_t i = 0; i < rc->in_flight_count; i++) {
    if (rc->in_flight[i] == sums) {
      rc->in_flight[i] = rc->in_flight[--rc->in_flight_count];
      return;
    }
  }
}

}  // namespace

double ratecontrol_fill_before(const RateControl *rc, const RcSums &frame) {
  double fill = bits_of_fill(static_cast<double>(rc->fill_min), rc->seconds_per_tick);
  for (int32_t i = 0; i < rc->in_flight_count; i++) {
    const RcSums &other = *rc->in_flight[i];
    if (!other.active || other.index >= frame.index) continue;
    const double e = std::max(other.planned_size, static_cast<double>(other.estimated_size));
    fill = std::min(std::max(fill - e, 0.0) + other.refill, rc->vbv_size);
  }
  return std::min(fill, rc->vbv_size) - 40;
}

float ratecontrol_frame_qscale(RateControl *rc, RcFrame &frame) {
  const oriel_param *p = rc->param;
  RcSums &sums = *frame.sums;
  const int type = frame.slice_type;
  const double buffer = 2 * rc->tolerance * rc->target_bps;
  const int32_t c = ratecontrol_frame_cost(rc, frame);
  rc->last_cost = c;
  const double seconds = ratecontrol_duration_seconds(rc, frame.duration);
  rc->recent_cost_sum = 0.5 * rc->recent_cost_sum + c / (clip(seconds, 0.01, 1.0) / 0.04);
  rc->recent_cost_weight = 0.5 * rc->recent_cost_weight + 1;
  sums.slice_type = type;
  sums.cost = c;
  sums.new_content_cost = new_content_cost(rc, frame);
  sums.blurred_complexity = static_cast<float>(rc->recent_cost_sum / rc->recent_cost_weight);

  double q;
  if (is_crf(rc)) {
    q = ratecontrol_get_qscale(rc, frame, rc->crf_factor);
  } else {
    q = ratecontrol_get_qscale(rc, frame, rc->wanted_bits / rc->complexity_sum);
    // In ticks: the whole running duration (each frame's up to its bound), as
    // total_bits holds the whole stream; any narrower count wraps within hours
    // at fine time bases. At a constant frame rate it counts the frames.
    const double elapsed = static_cast<double>(whole_ticks_of_half_ticks(rc->total_duration)) * rc->seconds_per_tick;
    // The budget of every frame counted in total_bits, fractions of a second
    // included: whole seconds alone make a stream on budget look over it.
    const double wanted = elapsed * rc->target_bps;
    if (wanted > 0)
      q *= clip(1 + (rc->total_bits - wanted) / (std::max(1.0, std::sqrt(elapsed)) * buffer), 0.5, 2.0);
  }

  if (type == kI && p->keyint >= 2 && rc->last_type != kI) {
    q = qp_to_qscale(static_cast<float>(rc->qp_avg_sum / rc->qp_avg_weight)) / p->ipratio;
  } else if (frame.index == 0) {
    if (is_crf(rc) && rc->qcompress != 1 && !rc->cfg->Mbtree) q = qp_to_qscale(p->crf) / p->ipratio;
  } else if (!is_crf(rc) && !rc->scene_change) {
    q = clip(q, rc->prev_qscale_by_type[type] / rc->qscale_step, rc->prev_qscale_by_type[type] * rc->qscale_step);
  }

  if (rc->cfg->RcSceneDetect && vbv_ratio(rc) < 0.45 && !rc->scene_change) q = std::max(q, rc->prev_qscale_by_type[type]);

  rc->unclipped_qp = qscale_to_qp(static_cast<float>(q));
  q = ratecontrol_clip_qscale(rc, frame, q);

  rc->prev_qscale = q;
  rc->prev_qscale_by_type[type] = q;
  if (frame.index == 0) rc->prev_qscale_by_type[kP] = p->ipratio * q;

  const int32_t cost = rc->cfg->RcSceneDetect && rc->scene_change ? static_cast<int32_t>(1.5 * rc->last_cost)
                                                                      : rc->last_cost;
  double planned = predict_frame_bits(rc, frame, q, cost);
  if (rc->single_frame_buffer) planned = rc->fill_per_frame;
  if (rc->vbv_on) planned = std::min(planned, rc->frame_bits_max);
  rc->frame_bits_planned = planned;
  {
    ScopedLock hold(rc->lock);
    sums.planned_size = planned;
    sums.estimated_size = static_cast<float>(planned);
  }

  FrameHistory &h = rc->history[history_slot(frame.frame_num)];
  h.qscale = q;
  h.cost = rc->last_cost;
  return static_cast<float>(q);
}

int32_t ratecontrol_frame_start(RateControl *rc, RcFrame &frame) {
  const oriel_param *p = rc->param;
  const EncToolConfig *cfg = rc->cfg;
  RcSums &sums = *frame.sums;
  const int type = frame.slice_type;
  {
    ScopedLock hold(rc->lock);
    sums.clock_duration = ratecontrol_clock_duration(frame);
    sums.poc = frame.poc;
    sums.index = frame.index;
    sums.active = 1;
    sums.row_bits_sum = 0;
    sums.mb_qp_sum = 0;
    sums.rounded_qp_sum = 0;
    sums.mbs_summed = 0;
  }
  if (type == kI) rc->last_scene_poc = -256;
  ratecontrol_detect_content(rc, frame);
  std::fill(frame.rows.bits, frame.rows.bits + rc->mb_height, 0);
  std::fill(frame.rows.qp, frame.rows.qp + rc->mb_height, 0.0f);
  std::fill(frame.rows.qscale, frame.rows.qscale + rc->mb_height, 0.0f);

  if (rc->vbv_on) {
    sums.lowres_cost = ratecontrol_frame_cost(rc, frame);
    rc->fill_per_frame = ratecontrol_duration_seconds(rc, sums.clock_duration) * rc->vbv_peak_bps;
    sums.refill = rc->fill_per_frame;
    ratecontrol_plan_vbv_fill(rc, frame);
  }
  if (p->frame_threads > 1) track_in_flight(rc, &sums);

  const LevelLimits &level = level_limits(cfg->LevelIdc);
  const int32_t max_mbps = static_cast<int32_t>(level.max_mbps);
  if (rc->sps->profile_idc > 100)
    rc->frame_bits_max = 1e9;
  else if (frame.index == 0)
    rc->frame_bits_max =
        std::max(rc->mb_count, max_mbps / (cfg->LevelIdc >= 60 ? 300 : 172)) * 3072.0 / level.min_cr;
  else
    rc->frame_bits_max = ratecontrol_duration_seconds(rc, frame.duration) * 3072.0 * max_mbps / level.min_cr;

  float q = rc->bitrate_mode ? qscale_to_qp(ratecontrol_frame_qscale(rc, frame)) : rc->const_qp[type];
  // Counted after the plan: total_bits holds the frames before this one only.
  rc->total_duration += static_cast<uint64_t>(ratecontrol_budget_duration(rc, sums.clock_duration));
  if (frame.keyframe)
    q = clip<float>(q, p->qpmin_i, p->qpmax_i);
  else
    q = clip<float>(q, p->qpmin, p->qpmax);
  if (cfg->HB && cfg->HBQpAdjust && p->sub_layer == 0 && p->rc_method != ORIEL_RC_CQP) {
    static const float layer_adjust[3] = {-2, 2, 1};
    if (frame.temporal_layer >= 0 && frame.temporal_layer < 3) q += layer_adjust[frame.temporal_layer];
  }
  sums.raw_qscale = rc->last_raw_qscale;
  q = clip<float>(q, p->qpmin, p->qpmax);

  if (cfg->RcStartupBoost && p->sub_layer != 0 && type == kP && frame.ref_count_since_idr < 8)
    q = std::min(std::max<float>(p->qpmin_i, q + 2), static_cast<float>(p->qpmax));

  if (p->sub_layer == 2 && p->svc_gop8) {
    if (frame.index > 15 && frame.temporal_layer == 0) q = std::min(std::max(rc->qp_ring_avg + 0.5f, q), static_cast<float>(p->qpmax));
    const int slot = frame.index % 30;
    rc->qp_ring_sum += q;
    if (frame.index < 30) {
      rc->qp_ring_avg = rc->qp_ring_sum / (frame.index + 1);
    } else {
      rc->qp_ring_sum -= rc->qp_ring[slot];
      rc->qp_ring_avg = rc->qp_ring_sum / 30;
    }
    rc->qp_ring[slot] = q;
  }

  {
    ScopedLock hold(rc->lock);
    sums.mb_qp = q;
    sums.qp_sum_rows = 0;
  }
  frame.plan = RcRowPlan{rc->vbv_fill,           rc->vbv_size,   rc->fill_per_frame,         rc->frame_bits_max,
                         rc->frame_bits_planned, rc->tolerance,  rc->single_frame_buffer,    rc->unclipped_qp,
                         rc->crf_max_offset,     rc->crf_min_offset, rc->row_pred[type]};
  rc->qp_avg_sum = 0.95 * rc->qp_avg_sum + q + (type == kI ? rc->i_qp_offset : 0);
  rc->qp_avg_weight = 0.95 * rc->qp_avg_weight + 1;
  rc->last_type = type;
  return static_cast<int32_t>(std::min(std::max<float>(p->qpmin, q + 0.5f), static_cast<float>(p->qpmax)));
}

namespace {

// A picture that ran the buffer dry with every macroblock at the highest QP
// its kind allows, or every row at the highest the rate control may choose:
// no QP holds such pictures within the buffer, and the host's link cannot
// carry them in time. Said once, with the way out the tune leaves: fewer
// pixels a second for camera video, the screen tune for screen content.
void say_dry_at_qpmax(RateControl *rc, const RcFrame &frame, float avg_qp, int64_t short_fill) {
  if (rc->dry_at_qpmax_said) return;
  const oriel_param *p = rc->param;
  const RcSums &sums = *frame.sums;
  const int32_t mb_ceiling = frame.keyframe ? p->qpmax_i : p->qpmax;
  const bool every_mb =
      sums.mbs_summed == rc->mb_count && int64_t{sums.mb_qp_sum} >= int64_t{mb_ceiling} * rc->mb_count;
  if (!(every_mb || avg_qp >= static_cast<float>(p->qpmax))) return;
  rc->dry_at_qpmax_said = 1;
  const Tune &tune = tune_of(*p);
  const char *way_out = tune.camera   ? "; a lower resolution or frame rate needs fewer bits"
                        : tune.screen ? ""
                                      : "; meetingScreen is the tune for screen content";
  oriel_log(p, ORIEL_LOG_WARNING,
            "picture %d ran the VBV buffer dry by %.1f kbit at QP %d, the highest allowed: no QP holds such "
            "pictures within %.0f kbit/s and a %.0f kbit buffer%s\n",
            frame.index, bits_of_fill(static_cast<double>(short_fill), rc->seconds_per_tick) / 1000,
            every_mb ? mb_ceiling : p->qpmax, rc->vbv_peak_bps / 1000, rc->vbv_size / 1000, way_out);
}

}  // namespace

void ratecontrol_frame_update(RateControl *rc, RcFrame &frame, int64_t bits) {
  const oriel_param *p = rc->param;
  RcSums &sums = *frame.sums;
  ScopedLock hold(rc->lock);
  rc->total_bits += bits;
  // Only the rows the row control summed: a frame it did not see (constant
  // QP) keeps its frame QP.
  const int32_t rows_summed = sums.mbs_summed / rc->mb_width;
  const float avg_qp = rows_summed > 0 ? sums.qp_sum_rows / (rc->mb_width * rows_summed) : sums.mb_qp;
  sums.qp_sum_rows = avg_qp;
  frame.stats_qp = frame.stats_qp_aq = -1;
  if (rc->cfg->RcFrameStats && sums.mbs_summed == rc->mb_count) {
    frame.stats_qp = sums.rounded_qp_sum / rc->mb_count;
    frame.stats_qp_aq = sums.mb_qp_sum / rc->mb_count;
  }
  const double seconds = ratecontrol_duration_seconds(rc, ratecontrol_budget_duration(rc, sums.clock_duration));
  // The model's raw qscale is 0 (or stale) until a frame with a cost has been
  // planned: such a frame teaches the long-term sums nothing.
  const double raw = p->frame_threads < 2 ? rc->last_raw_qscale : sums.raw_qscale;
  if (rc->bitrate_mode && raw > 0) {
    const double complexity = qp_to_qscale(avg_qp) * bits / raw, wanted = seconds * rc->target_bps;
    rc->complexity_sum += complexity;
    rc->complexity_sum *= rc->sum_decay;
    rc->wanted_bits += wanted;
    rc->wanted_bits *= rc->sum_decay;
    check_new_target(rc, complexity, wanted);
  }
  if (rc->bitrate_mode) {
    FrameHistory &h = rc->history[history_slot(frame.frame_num)];
    h.wanted_bits = seconds * rc->target_bps;
    h.bits = static_cast<int32_t>(bits);
  }

  if (rc->last_cost >= rc->mb_count)
    rc_predictor_update(rc->frame_pred[sums.slice_type], qp_to_qscale(avg_qp), static_cast<float>(sums.cost),
                        static_cast<float>(bits));
  if (sums.slice_type == kI)
    rc->new_content_pred = rc->frame_pred[kI];
  else if (sums.new_content_cost > 0)
    rc_predictor_update(rc->new_content_pred, qp_to_qscale(avg_qp), static_cast<float>(sums.new_content_cost),
                        static_cast<float>(bits));
  if (rc->vbv_on) {
    const int64_t spent = saturate<int64_t>(fill_of_bits(static_cast<double>(bits), rc->seconds_per_tick));
    rc->fill = saturating_add(rc->fill, -spent);
    rc->fill_min = saturating_add(rc->fill_min, -spent);
    if (rc->fill_min < 0) {
      if (rc->bitrate_mode) say_dry_at_qpmax(rc, frame, avg_qp, -rc->fill_min);
      rc->fill = rc->fill_min = 0;
    }
    // Bits per second times half ticks: the refill in fill units.
    uint64_t add = static_cast<uint64_t>(rc->vbv_peak_bps) * static_cast<uint64_t>(sums.clock_duration);
    if (p->sub_layer == 1 && (frame.temporal_layer == 0 || frame.temporal_layer == 1))
      add = saturate<uint64_t>(add * (frame.temporal_layer == 0 ? 1.4 : 0.6));
    const int64_t refill = saturate<int64_t>(static_cast<double>(add));
    rc->fill = saturating_add(rc->fill, refill);
    rc->fill_min = saturating_add(rc->fill_min, refill);
    const int64_t cap = buffer_cap(rc);
    if (rc->fill > cap) {
      rc->fill = cap;
      rc->fill_min = std::min(rc->fill_min, cap);
    }
  }
  sums.active = 0;
  untrack_in_flight(rc, &sums);
}

}  // namespace oriel_ns
