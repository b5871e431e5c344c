// Row-level rate control: the bits and QPs of every macroblock, and at the
// end of each row under VBV a new QP for the rest of the frame, chosen so
// that the predicted frame size stays near its plan and inside the buffer.
#include <algorithm>
#include <cstdlib>

#include "encoder/lowres.h"
#include "encoder/ratecontrol.h"

namespace oriel_ns {

namespace {

template <typename T>
T load_shared(const T *p) {
  T v;
  __atomic_load(p, &v, __ATOMIC_RELAXED);
  return v;
}

template <typename T>
void store_shared(T *p, T v) {
  __atomic_store(p, &v, __ATOMIC_RELAXED);
}

template <typename T>
T clip(T v, T lo, T hi) {
  return std::min(std::max(v, lo), hi);
}

// Bits predicted for rows y + 1 .. mb_height - 1 at QP qp.
float size_of_rows_left(const RcFrame &frame, const BitPredictor *pred, int32_t y, int32_t mb_height, float qp) {
  const float q = qp_to_qscale(qp);
  float sum = 0;
  for (int32_t row = y + 1; row < mb_height; row++) sum += ratecontrol_predict_row(frame, pred, row, q);
  return sum;
}

// Moves sums->mb_qp in steps of 0.5 for the rows after y: toward the frame's
// planned size when the frame is re-planned, and in any case up while the
// frame is predicted to run the buffer dry, with the buffer as the frames
// before it have left it by now (fill_now).
float replan_rows(const RateControl *rc, const RcFrame &frame, const BitPredictor *pred, int32_t y, float q,
                  bool toward_plan, double fill_now) {
  const oriel_param *p = rc->param;
  const RcRowPlan &plan = frame.plan;
  const int32_t mb_height = rc->mb_height;
  float &mb_qp = frame.sums->mb_qp;

  float hi = static_cast<float>(p->qpmax);
  if (rc->cfg->RcAvgQpClamp && y > 3) {
    const float mean = (frame.rows.qp[0] + frame.rows.qp[1] + frame.rows.qp[2] + frame.rows.qp[3]) / 4;
    if (mean < 28 && mean + 10 < hi) hi = mean + 10;
  }
  float lo = static_cast<float>(p->qpmin);
  if (plan.crf_max_offset != 0) hi = std::min(hi, plan.unclipped_qp + plan.crf_max_offset);
  if (plan.crf_min_offset != 0) lo = std::max(lo, plan.unclipped_qp - plan.crf_min_offset);
  const float hi_row = std::min(q + rc->cfg->QpStep, hi);
  const float lo_row = std::max(q - rc->cfg->QpStep, lo);

  const float b = static_cast<float>(frame.sums->row_bits_sum);  // rows 0 .. y
  const float t = clip(1.0f / mb_height, 0.05f, 0.25f);
  const float cap = std::min(static_cast<float>(std::min(plan.vbv_fill, fill_now) - t * plan.fill_per_frame),
                             static_cast<float>(plan.frame_bits_max - plan.frame_bits_max * t));
  if (y == mb_height - 1) return b;

  const double planned = plan.frame_bits_planned;
  float b1 = b + size_of_rows_left(frame, pred, y, mb_height, mb_qp);
  const float trust = clip(static_cast<float>(b / planned), 0.0f, 1.0f);
  // Until a twentieth of the plan is spent the rows say too little to raise.
  const float top = trust < 0.05f ? q : hi_row;

  if (toward_plan) {
    const double left = std::max(plan.vbv_fill - planned, 0.0);
    double tol = left / p->frame_threads * plan.tolerance;
    if (frame.slice_type != ORIEL_SLICE_I) tol *= 0.5;
    while (mb_qp < top) {
      if (b1 <= planned + tol && (b1 <= planned || plan.unclipped_qp <= mb_qp) && b1 <= plan.vbv_fill - left * 0.5)
        break;
      mb_qp += 0.5f;
      b1 = b + size_of_rows_left(frame, pred, y, mb_height, mb_qp);
    }

    const float bmax =
        b1 + static_cast<float>(((plan.vbv_fill - plan.vbv_size + plan.fill_per_frame) * 0.9 - b1) * trust);
    mb_qp -= 0.5f;
    float b2 = b + size_of_rows_left(frame, pred, y, mb_height, mb_qp);
    while (lo_row < mb_qp && mb_qp < q && (mb_qp > frame.rows.qp[0] || plan.single_frame_buffer) && b2 < cap &&
           (b2 < 0.8f * planned || b2 < bmax)) {
      b1 = b2;
      mb_qp -= 0.5f;
      b2 = b + size_of_rows_left(frame, pred, y, mb_height, mb_qp);
    }
    mb_qp += 0.5f;
  }

  while (mb_qp < top && b1 > cap) {
    mb_qp += 0.5f;
    b1 = b + size_of_rows_left(frame, pred, y, mb_height, mb_qp);
  }
  return b1;
}

}  // namespace

float ratecontrol_predict_row(const RcFrame &frame, const BitPredictor *pred, int32_t y, float q) {
  const float c = static_cast<float>(frame.rows.cost[y]);
  const float s = rc_predict(pred[0], q, c);
  if (frame.slice_type == ORIEL_SLICE_I || !frame.has_ref) return s;
  const float ref_qscale = load_shared(&frame.ref_rows.qscale[y]);
  // Coded finer than its reference: the row's intra cost speaks too.
  if (q < ref_qscale) return s + rc_predict(pred[1], q, static_cast<float>(frame.lowres->row_costs[0][0][y]));
  const int32_t ref_cost = frame.ref_rows.cost[y];
  const int32_t cost = frame.rows.cost[y];
  if (frame.slice_type == ORIEL_SLICE_P && frame.ref_slice_type == ORIEL_SLICE_P && ref_qscale > 0 && ref_cost > 0 &&
      std::abs(ref_cost - cost) < cost / 2) {
    // What the reference spent on the same row, scaled to this row's cost.
    const int64_t scaled = int64_t{load_shared(&frame.ref_rows.bits[y])} * cost / ref_cost;
    return (static_cast<float>(scaled) * ref_qscale / q + s) * 0.5f;
  }
  return s;
}

void ratecontrol_row_update(RateControl *rc, RcFrame &frame, int32_t mb_x, int32_t mb_y, int32_t bits, int32_t mb_qp) {
  if (!rc->bitrate_mode) return;
  const oriel_param *p = rc->param;
  const EncToolConfig *cfg = rc->cfg;
  RcSums &s = *frame.sums;
  store_shared(&frame.rows.bits[mb_y], frame.rows.bits[mb_y] + bits);
  const int32_t lo = frame.keyframe ? p->qpmin_i : p->qpmin;
  const int32_t hi = frame.keyframe ? p->qpmax_i : p->qpmax;
  s.mb_qp_sum += mb_qp;
  s.rounded_qp_sum += static_cast<int32_t>(clip(s.mb_qp + 0.5f, static_cast<float>(lo), static_cast<float>(hi)));
  s.mbs_summed++;
  if (mb_x != rc->mb_width - 1) return;

  // Rows are re-planned toward the plan unless the tune or the frame's kind
  // says not to; under VBV the guard against running the buffer dry acts on
  // every frame all the same, as no frame-level plan can foresee every frame.
  const bool toward_plan =
      !cfg->RowRcOff && !(cfg->RcSceneBoost && frame.boost) && !(cfg->ScreenStaticMode && frame.static_content);
  const float q = s.mb_qp;
  BitPredictor pred[2];
  double fill_now;
  {
    // Frames being planned read these sums; every frame thread updates the
    // shared row predictors.
    ScopedLock hold(rc->lock);
    s.qp_sum_rows += rc->mb_width * q;
    s.row_bits_sum += frame.rows.bits[mb_y];
    if (!rc->vbv_on) return;
    const float qscale = qp_to_qscale(q);
    store_shared(&frame.rows.qp[mb_y], q);
    store_shared(&frame.rows.qscale[mb_y], qscale);
    BitPredictor *shared = frame.plan.row_pred;
    const float row_bits = static_cast<float>(frame.rows.bits[mb_y]);
    rc_predictor_update(shared[0], qscale, static_cast<float>(frame.rows.cost[mb_y]), row_bits);
    if (frame.slice_type != ORIEL_SLICE_I && frame.has_ref && load_shared(&frame.ref_rows.qp[mb_y]) > q)
      rc_predictor_update(shared[1], qscale, static_cast<float>(frame.lowres->row_costs[0][0][mb_y]), row_bits);
    pred[0] = shared[0];
    pred[1] = shared[1];
    fill_now = ratecontrol_fill_before(rc, s);
  }
  const float estimated = replan_rows(rc, frame, pred, mb_y, q, toward_plan, fill_now);
  ScopedLock hold(rc->lock);
  s.estimated_size = estimated;
  s.last_row = mb_y;
}

}  // namespace oriel_ns
