#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "ratecontrol_test_support.h"

namespace oriel_ns {
namespace {

struct RowRun {
  std::vector<float> row_qp;  // sums.mb_qp after each row
  float start_qp = 0;
  RcSums sums{};
};

// Plans a P frame of the given settings and codes its rows with bits_of(row)
// bits spread over the row's macroblocks.
RowRun run_rows(const std::function<void(oriel_param *)> &setup, const std::function<int32_t(int32_t)> &bits_of) {
  RcParam rp;
  oriel_param *p = rp.param;
  p->bitrate = 600;
  p->vbv_maxrate = 600;
  p->vbv_bufsize = 600;
  setup(p);
  RateControl *rc = rp.open();
  SyntheticFrame f;
  f.set_costs(1500, 300);
  f.set_picture(0, 60);
  ratecontrol_frame_start(rc, f.frame);
  f.finish(rc, 60000);
  f.set_picture(1, 60);
  RowRun run;
  ratecontrol_frame_start(rc, f.frame);
  run.start_qp = f.sums.mb_qp;
  for (int32_t y = 0; y < kMbHeight; y++) {
    for (int32_t x = 0; x < kMbWidth; x++)
      ratecontrol_row_update(rc, f.frame, x, y, bits_of(y) / kMbWidth, static_cast<int32_t>(f.sums.mb_qp + 0.5f));
    run.row_qp.push_back(f.sums.mb_qp);
  }
  run.sums = f.sums;
  ratecontrol_frame_update(rc, f.frame, 0);
  ratecontrol_destroy(rc);
  return run;
}

TEST(RatecontrolRow, NothingMovesWithoutRowControl) {
  // Constant QP records nothing per row; without the buffer, or with the
  // row control off and rows the buffer holds, the QP stays while the sums
  // are kept. Under a buffer the rows' estimate is recorded all the same,
  // for the frames planned while this one is coded.
  struct Case {
    const char *what;
    std::function<void(oriel_param *)> setup;
    int32_t row_bits;
    bool sums_kept;
    int64_t last_row;
  };
  const Case cases[] = {
      {"constant QP", [](oriel_param *p) { p->rc_method = ORIEL_RC_CQP, p->qp = 30; }, 200000, false, 0},
      {"no VBV", [](oriel_param *p) { p->vbv_maxrate = p->vbv_bufsize = 0; }, 200000, true, 0},
      {"row control off", [](oriel_param *p) { p->cfg->RowRcOff = 1; }, 2000, true, kMbHeight - 1},
  };
  for (const Case &c : cases) {
    const RowRun run = run_rows(c.setup, [&](int32_t) { return c.row_bits; });
    for (float q : run.row_qp) EXPECT_EQ(q, run.start_qp) << c.what;
    EXPECT_EQ(run.sums.last_row, c.last_row) << c.what;
    EXPECT_EQ(run.sums.row_bits_sum, c.sums_kept ? int64_t{c.row_bits} * kMbHeight : 0) << c.what;
    EXPECT_EQ(run.sums.mbs_summed, c.sums_kept ? kMbCount : 0) << c.what;
  }
}

TEST(RatecontrolRow, RowsRunningTheBufferDryRaiseTheQpWithTheRowControlOff) {
  // The tune's switch keeps the QP off the plan, not the buffer from running
  // dry: rows far over the buffer still raise it, a row at a time.
  const RowRun run = run_rows([](oriel_param *p) { p->cfg->RowRcOff = 1; }, [](int32_t) { return 200000; });
  EXPECT_GT(run.row_qp[kMbHeight - 2], run.start_qp + 4);
  for (int32_t y = 1; y < kMbHeight; y++) EXPECT_LE(run.row_qp[y] - run.row_qp[y - 1], 4.001f) << y;
}

TEST(RatecontrolRow, RowsSpendingTooMuchRaiseTheQp) {
  // Rows far over the plan raise the QP at most QpStep a row and never in
  // the first rows that spend less than a twentieth of the plan; the last
  // row is not re-planned and its estimate is what the frame spent.
  const RowRun run = run_rows([](oriel_param *) {}, [](int32_t y) { return y < 1 ? 20 : 60000; });
  EXPECT_LE(run.row_qp[0], run.start_qp);
  EXPECT_GT(run.row_qp[kMbHeight - 2], run.start_qp + 2);
  for (int32_t y = 1; y < kMbHeight; y++) EXPECT_LE(run.row_qp[y] - run.row_qp[y - 1], 4.001f) << y;
  EXPECT_EQ(run.row_qp[kMbHeight - 1], run.row_qp[kMbHeight - 2]);
  EXPECT_EQ(run.sums.estimated_size, float(20 / kMbWidth * kMbWidth + 60000 / kMbWidth * kMbWidth * (kMbHeight - 1)));
  EXPECT_EQ(run.sums.last_row, kMbHeight - 1);
}

TEST(RatecontrolRow, AverageOfTheFirstRowsCapsTheRest) {
  // With RcAvgQpClamp the rows after the fourth stay within 10 of the mean
  // QP of the first four when that mean is below 28.
  for (const int32_t clamp : {0, 1}) {
    const RowRun run = run_rows(
        [&](oriel_param *p) {
          p->cfg->RcAvgQpClamp = clamp;
          p->bitrate = 3000;
          p->vbv_maxrate = p->vbv_bufsize = 3000;
        },
        [](int32_t y) { return y < 4 ? 1000 : 400000; });
    const float mean = (run.row_qp[0] + run.row_qp[1] + run.row_qp[2] + run.row_qp[3]) / 4;
    ASSERT_LT(mean, 28.0f);
    const float highest = *std::max_element(run.row_qp.begin() + 4, run.row_qp.end());
    if (clamp) {
      EXPECT_LE(highest, mean + 10) << "clamped";
    } else {
      EXPECT_GT(highest, mean + 10) << "free";
    }
  }
}

// A P frame at QP 30 whose row 0 spent 1000 bits and whose rows 1 to 11
// cost 10000 each, with a row predictor that stays at its start (0.25 bits
// per cost unit at qscale 1: row 0's cost of 0 teaches it nothing) and no
// reference: the rows left are predicted at 11 x 0.25 x 10000 / qscale.
// The frame plan is set by hand; the row control ends row 0.
struct RowPlan {
  int32_t slice_type = ORIEL_SLICE_P;
  bool single_frame_buffer = false;
  double planned = 0, fill_per_frame = 1000, vbv_size = 600000;
};
constexpr float kStartQp = 30;
constexpr double kPlanFill = 12000, kTolerance = 0.1, kFirstRowBits = 1000;

float predicted_rows_left(float qp) { return (kMbHeight - 1) * 0.25f * 10000 / qp_to_qscale(qp); }

void start_row_frame(SyntheticFrame &f, RateControl *rc, int32_t index = 1) {
  f.set_costs(1500, 300);
  f.set_picture(index, 60);
  ratecontrol_frame_start(rc, f.frame);
  f.frame.has_ref = 0;
  f.cost[0] = 0;
  std::fill(f.cost.begin() + 1, f.cost.end(), 10000);
  f.sums.mb_qp = kStartQp;
}

float end_first_row(RateControl *rc, SyntheticFrame &f) {
  for (int32_t x = 0; x < kMbWidth; x++)
    ratecontrol_row_update(rc, f.frame, x, 0, int32_t(kFirstRowBits) / kMbWidth, int32_t(kStartQp));
  return f.sums.mb_qp;
}

std::unique_ptr<RcParam> row_control_param() {
  auto rp = std::make_unique<RcParam>();
  rp->param->bitrate = rp->param->vbv_maxrate = rp->param->vbv_bufsize = 600;
  rp->param->cfg->QpStep = 4;
  rp->param->qpmin = 10;
  rp->param->qpmax = 51;
  return rp;
}

TEST(RatecontrolRow, RePlanningRaisesAndLowersTheRestOfTheFrame) {
  // Plan fill 12000, tolerance 0.1, QP step 4 (rows 26 .. 34), the frame's
  // QP before clipping 20. At QP 30 the frame is predicted at 1000 + 4044.
  // Raise while over plan + tolerance, the tolerance being (fill - plan) x
  // 0.1, halved for P frames: plan 4500 allows 5250 to an I frame but 4875 to
  // a P frame, which first fits at QP 30.5 (1000 + 3816). Lower, where the
  // buffer holds a frame alone or the QP was raised above row 0's, while the
  // prediction stays under 0.8 x plan (7800: 6240, reached at QP 27.5 with
  // 6398) or under the room the buffer leaves, b1 + ((fill - size + refill)
  // x 0.9 - b1) x spent share (with a refill of 22000 and size 12000: 6936,
  // passed at 26.5 with 7059), and never to the lowest row QP, 26; the last
  // QP that passed is kept.
  struct Case {
    const char *what;
    RowPlan plan;
    float qp;
  };
  const Case cases[] = {
      {"P over plan and tolerance", {ORIEL_SLICE_P, false, 4500}, 30.5f},
      {"I within its tolerance", {ORIEL_SLICE_I, false, 4500}, 30},
      {"under plan: the buffer holds a frame alone", {ORIEL_SLICE_P, true, 7800}, 28},
      {"under plan, not below row 0", {ORIEL_SLICE_P, false, 7800}, 30},
      {"under plan, a full buffer allows more", {ORIEL_SLICE_P, true, 7800, 22000, 12000}, 27},
      {"far under plan: down to a step above the lowest", {ORIEL_SLICE_P, true, 20000}, 26.5f},
  };
  for (const Case &c : cases) {
    const std::unique_ptr<RcParam> rp = row_control_param();
    RateControl *rc = rp->open();
    SyntheticFrame f;
    start_row_frame(f, rc);
    f.frame.slice_type = c.plan.slice_type;
    RcRowPlan &plan = f.frame.plan;
    plan.vbv_fill = kPlanFill;
    plan.tolerance = kTolerance;
    plan.unclipped_qp = 20;
    plan.frame_bits_planned = c.plan.planned;
    plan.single_frame_buffer = c.plan.single_frame_buffer;
    plan.fill_per_frame = c.plan.fill_per_frame;
    plan.vbv_size = c.plan.vbv_size;
    plan.frame_bits_max = 1e9;
    EXPECT_EQ(end_first_row(rc, f), c.qp) << c.what;
    EXPECT_FLOAT_EQ(f.sums.estimated_size, float(kFirstRowBits) + predicted_rows_left(c.qp)) << c.what;
    ratecontrol_destroy(rc);
  }
}

TEST(RatecontrolRow, RowsSeeTheBufferAsTheFramesInFlightLeaveItNow) {
  // Two frame threads: frame 2 was planned while frame 1 was still coded at
  // its plan. When frame 1's running estimate has since grown, the rows of
  // frame 2 see the buffer net of that estimate and raise the QP until the
  // frame fits below it, less a twelfth of its refill (the row guard, which
  // acts with the re-planning off too).
  for (const bool grown : {false, true}) {
    const std::unique_ptr<RcParam> rp = row_control_param();
    rp->param->frame_threads = 2;
    rp->param->cfg->RowRcOff = 1;
    rp->param->bitrate = rp->param->vbv_maxrate = 60;  // a refill of 2000 a frame
    RateControl *rc = rp->open();
    SyntheticFrame first, second;
    first.set_costs(1500, 300);
    first.set_picture(1, 60);
    ratecontrol_frame_start(rc, first.frame);
    start_row_frame(second, rc, 2);
    second.frame.plan.frame_bits_planned = 8000;
    const double fill = bits_of_fill(static_cast<double>(rc->fill_min), rc->seconds_per_tick);
    const double room = 4500;  // the fill that frame 2 should now see
    if (grown) {
      ScopedLock hold(rc->lock);
      first.sums.estimated_size = float(fill + first.sums.refill - room - 40);
    }
    const double cap = (grown ? room : second.frame.plan.vbv_fill) - second.frame.plan.fill_per_frame / kMbHeight;
    float qp = kStartQp;
    while (qp < kStartQp + 4 && kFirstRowBits + predicted_rows_left(qp) > cap) qp += 0.5f;
    ASSERT_EQ(qp > kStartQp, grown) << "the fixture's numbers";
    EXPECT_EQ(end_first_row(rc, second), qp) << (grown ? "grown" : "as planned");
    first.finish(rc, 0);
    second.finish(rc, 0);
    ratecontrol_destroy(rc);
  }
}

TEST(RatecontrolRow, PredictionOfARow) {
  // Row cost 1000, intra row cost 4000; predictor 0 gives 0.25 bits per
  // cost unit at qscale 1, predictor 1 0.5.
  SyntheticFrame f;
  f.set_picture(1, 60);
  for (int32_t y = 0; y < kMbHeight; y++) {
    f.cost[y] = 1000;
    f.intra_rows[y] = 4000;
  }
  BitPredictor pred[2] = {{0.0625f, 0.25f, 1, 0.5f, 0}, {0.0625f, 0.5f, 1, 0.5f, 0}};
  struct Case {
    const char *what;
    int32_t slice_type;
    float ref_qscale;
    int32_t ref_cost, ref_bits;
    float q, bits;
  };
  const Case cases[] = {
      {"I frame: its own cost", ORIEL_SLICE_I, 8, 1000, 900, 2, 125},
      {"finer than the reference: intra cost too", ORIEL_SLICE_P, 8, 1000, 900, 2, 125 + 1000},
      {"like the reference: the reference's bits averaged in", ORIEL_SLICE_P, 2, 1000, 900, 2, (900 + 125) / 2.0f},
      {"scaled to the cost of the reference's row", ORIEL_SLICE_P, 2, 800, 900, 2, (900 * 1000 / 800 + 125) / 2.0f},
      {"reference row cost too far off", ORIEL_SLICE_P, 2, 400, 900, 2, 125},
      {"reference row not coded", ORIEL_SLICE_P, 0, 1000, 900, 2, 125},
  };
  for (const Case &c : cases) {
    f.frame.slice_type = c.slice_type;
    f.ref_qscale[3] = c.ref_qscale;
    f.ref_cost[3] = c.ref_cost;
    f.ref_bits[3] = c.ref_bits;
    EXPECT_FLOAT_EQ(ratecontrol_predict_row(f.frame, pred, 3, c.q), c.bits) << c.what;
  }
}

}  // namespace
}  // namespace oriel_ns
