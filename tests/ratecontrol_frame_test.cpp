#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "ratecontrol_test_support.h"

namespace oriel_ns {
namespace {

TEST(RatecontrolFrame, CrfKeyFramesSitBelowThePFrames) {
  RcParam rp;
  rp.param->rc_method = ORIEL_RC_CRF;
  rp.param->crf = 23;
  RateControl *rc = rp.open();
  SyntheticFrame f;
  f.set_costs(1500, 300);
  std::vector<int32_t> qps;
  for (int32_t i = 0; i <= 60; i++) {
    f.set_picture(i, 60);
    qps.push_back(ratecontrol_frame_start(rc, f.frame));
    f.finish(rc, synthetic_bits(1.0, 300 * kMbCount, qps.back(), i, 0));
  }
  // The first frame takes the CRF QP lowered by the I/P ratio (6 log2 1.4 = 2.9).
  EXPECT_EQ(qps[0], 20);
  // A later I frame follows the recent P frames' QP, lowered by the same ratio.
  EXPECT_EQ(qps[59], qps[58]);
  EXPECT_EQ(qps[60], qps[59] - 3);
  ratecontrol_destroy(rc);
}

TEST(RatecontrolFrame, AbrFirstFrameIsNotStepLimited) {
  // The model asks for a QP far from the start value of 24; only later frames
  // are held within QpStep of their predecessor of the same type.
  RcParam rp;
  rp.param->bitrate = 20;
  RateControl *rc = rp.open();
  SyntheticFrame f;
  f.set_costs(1500, 300);
  f.set_picture(0, 60);
  const int32_t first = ratecontrol_frame_start(rc, f.frame);
  EXPECT_GT(first, 24 + rp.param->cfg->QpStep);
  f.finish(rc, 1000);
  ratecontrol_destroy(rc);
}

TEST(RatecontrolFrame, VbvRefillPerLayer) {
  struct Case {
    int32_t fps_num, fps_den, timebase_num, timebase_den;
    int32_t sub_layer, layer;
    double factor;
  };
  const Case cases[] = {{30, 1, 1, 30, 0, 0, 1.0},           {30000, 1001, 1001, 30000, 0, 0, 1.0},
                        {30, 1, 1, 30, 1, 0, 1.4},           {30, 1, 1, 30, 1, 1, 0.6},
                        {30000, 1001, 1001, 30000, 1, 1, 0.6}};
  for (const Case &c : cases) {
    RcParam rp;
    oriel_param *p = rp.param;
    p->fps_num = c.fps_num;
    p->fps_den = c.fps_den;
    p->timebase_num = c.timebase_num;
    p->timebase_den = c.timebase_den;
    p->sub_layer = c.sub_layer;
    p->bitrate = p->vbv_maxrate = 900;
    p->vbv_bufsize = 9000;
    p->vbv_init = 0.1;
    RateControl *rc = rp.open();
    SyntheticFrame f;
    f.set_costs(1500, 300);
    f.set_picture(0, 60);
    f.frame.temporal_layer = c.layer;
    ratecontrol_frame_start(rc, f.frame);
    const double frame_seconds = static_cast<double>(c.fps_den) / c.fps_num;
    EXPECT_NEAR(rc->fill_per_frame, 900000 * frame_seconds, 1e-6) << c.fps_num;
    const int64_t before = rc->fill;
    f.finish(rc, 0);
    const double refill_bits = bits_of_fill(static_cast<double>(rc->fill - before), rc->seconds_per_tick);
    EXPECT_NEAR(refill_bits, 900000 * frame_seconds * c.factor, 1) << c.fps_num << " layer " << c.layer;
    ratecontrol_destroy(rc);
  }
}

TEST(RatecontrolFrame, FramesInFlightTakeTheirShareOfTheBuffer) {
  // With two frame threads the second frame is planned while the first is
  // still coded: the buffer it sees is net of the first frame's size, and of
  // its larger running estimate once the first frame has passed its sync row.
  struct Case {
    float overshoot;  // the first frame's running estimate over its plan
    int64_t rows_done;
    bool plan_raised;  // the first frame's plan (and its predictor) take the estimate
  };
  // Only an estimate more than 20 % over the plan, seen past the sync row, is
  // learnt from; every estimate above the plan counts against the buffer.
  for (const Case c : {Case{0, 11, false}, Case{30000, 11, true}, Case{30000, -1, false}, Case{1000, 11, false}}) {
    RcParam rp;
    oriel_param *p = rp.param;
    p->frame_threads = 2;
    p->bitrate = p->vbv_maxrate = 900;
    p->vbv_bufsize = 900;
    RateControl *rc = rp.open();
    SyntheticFrame first, second;
    first.set_costs(1500, 300);
    second.set_costs(1500, 300);
    first.set_picture(1, 60);
    second.set_picture(2, 60);
    ratecontrol_frame_start(rc, first.frame);
    const double planned = first.sums.planned_size;
    const double alone = rc->vbv_fill;
    {
      ScopedLock hold(rc->lock);  // as the first frame's thread would
      first.sums.estimated_size = static_cast<float>(planned + c.overshoot);
      first.sums.last_row = c.rows_done;
      first.sums.qp_sum_rows = 30.0f * kMbWidth * 12;
    }
    ratecontrol_frame_start(rc, second.frame);
    const double expected = std::min(alone + 40 - planned - c.overshoot + first.sums.refill, rc->vbv_size) - 40;
    EXPECT_NEAR(rc->vbv_fill, expected, 1) << c.overshoot;
    EXPECT_NEAR(first.sums.planned_size, c.plan_raised ? planned + c.overshoot : planned, 0.01) << c.overshoot;
    for (SyntheticFrame *f : {&first, &second}) {
      f->finish(rc, 20000);
    }
    EXPECT_EQ(rc->in_flight_count, 0);
    ratecontrol_destroy(rc);
  }
}

// A P frame of lowres cost 300 x 240 = 72000, whose frame predictor starts
// at 1 bit per cost unit at qscale 1: the frame is predicted at 72000 / q.
RateControl *open_for_qscale(RcParam &rp, SyntheticFrame &f, int32_t index) {
  RateControl *rc = rp.open();
  f.set_costs(1500, 300);
  f.set_picture(index, 1000);
  return rc;
}

TEST(RatecontrolFrame, VbvFitsTheFrameIntoTheBufferAndUnderItsLimit) {
  // The model's qscale q0 comes first, without the buffer. Then with fill F
  // (the buffer twice that, no refill, so only these steps act), a frame
  // predicted above F / 2 is made to fit F / 2 by q / k with
  // k = F / (2 x prediction), k no less than 0.2; then a prediction above
  // min(largest frame, F) is brought down to it.
  struct Case {
    const char *what;
    double fill, largest;  // in units of the prediction at q0
    double factor;         // on q0
  };
  const Case cases[] = {
      {"twice over half the buffer", 1, 1e9, 2},
      {"over the largest frame", 4, 0.25, 4},
      {"far over: the fit stops at a fifth", 1.0 / 3, 1e9, 5},
      {"far over: the fit stops, the fill limits", 1.0 / 8, 1e9, 8},
  };
  for (const Case &c : cases) {
    RcParam rp;
    rp.param->bitrate = rp.param->vbv_maxrate = rp.param->vbv_bufsize = 600;
    SyntheticFrame f;
    RateControl *rc = open_for_qscale(rp, f, 1);
    rc->vbv_on = 0;
    const double q0 = ratecontrol_frame_qscale(rc, f.frame);
    const double v0 = 72000 / q0;
    rc->vbv_on = 1;
    rc->vbv_peak_bps = 0;
    rc->fill_per_frame = 1000;
    rc->single_frame_buffer = 0;
    rc->vbv_fill = c.fill * v0;
    rc->vbv_size = 2 * rc->vbv_fill;
    rc->frame_bits_max = c.largest * v0;
    EXPECT_NEAR(ratecontrol_frame_qscale(rc, f.frame) / q0, c.factor, 1e-4) << c.what;
    ratecontrol_destroy(rc);
  }
}

TEST(RatecontrolFrame, AbrCorrectionShrinksWithTheRootOfTheElapsedTime) {
  // Bits over the budget so far move the qscale by 1 + over / (max(1,
  // sqrt(seconds)) x 2 x tolerance x bitrate), within 0.5 .. 2: the same
  // excess weighs less as the stream goes on.
  struct Case {
    int32_t index;  // at 30 fps
    double over;    // in units of 2 x tolerance x bitrate
    double factor;
  };
  const Case cases[] = {{120, 1, 1.5}, {270, 1, 4.0 / 3}, {15, 0.5, 1.5}, {480, -2, 0.5}, {30, 3, 2}};
  for (const Case &c : cases) {
    double q[2];
    for (int over = 0; over < 2; over++) {
      RcParam rp;
      rp.param->bitrate = 600;
      rp.param->cfg->QpStep = 60;  // no step limit from the frame before
      SyntheticFrame f;
      RateControl *rc = open_for_qscale(rp, f, c.index);
      rc->total_duration = 2 * static_cast<uint64_t>(c.index);  // the frames before it, a tick each
      const double buffer = 2 * rp.param->rate_tolerance * 600000;
      rc->total_bits = static_cast<int64_t>(c.index / 30.0 * 600000 + over * c.over * buffer);
      q[over] = ratecontrol_frame_qscale(rc, f.frame);
      ratecontrol_destroy(rc);
    }
    EXPECT_NEAR(q[1] / q[0], c.factor, 1e-4) << "frame " << c.index;
  }
}

TEST(RatecontrolFrame, VariableRateCorrectionCountsEveryTickOfALongCall) {
  // With a variable frame rate the elapsed time is the running duration,
  // which passes 2^32 half ticks within hours at fine time bases: a day of
  // stamps, on budget, must leave the model's qscale alone, and bits over
  // it move the qscale as much as at a constant frame rate.
  struct Case {
    int32_t ticks_per_second;
    double hours;
    double over;  // in units of 2 x tolerance x bitrate
  };
  const Case cases[] = {{90000, 24, 0}, {1000000, 24, 0}, {10000000, 24, 0}, {90000, 6.7, 0},
                        {1000, 24, 0},  {90000, 24, 100}, {10000000, 24, -100}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.ticks_per_second) + " ticks a second, " + std::to_string(c.hours) + " hours");
    double q[2];
    for (int elapsed = 0; elapsed < 2; elapsed++) {
      RcParam rp;
      rp.param->bitrate = 600;
      rp.param->vfr = 1;
      rp.param->timebase_den = c.ticks_per_second;
      rp.param->cfg->QpStep = 60;  // no step limit from the frame before
      SyntheticFrame f;
      RateControl *rc = open_for_qscale(rp, f, 1000);
      const double seconds = c.hours * 3600;
      const double buffer = 2 * rp.param->rate_tolerance * 600000;
      if (elapsed) {
        rc->total_duration = static_cast<uint64_t>(2 * seconds * c.ticks_per_second);
        rc->total_bits = static_cast<int64_t>(seconds * 600000 + c.over * buffer);
      }
      q[elapsed] = ratecontrol_frame_qscale(rc, f.frame);
      ratecontrol_destroy(rc);
    }
    const double expected = std::clamp(1 + c.over / std::sqrt(c.hours * 3600), 0.5, 2.0);
    EXPECT_NEAR(q[1] / q[0], expected, 1e-6);
  }
}

TEST(RatecontrolFrame, AbrCorrectionReadsTheTimeSoFarAcrossANewTick) {
  // Two seconds of pictures whose stamps span `seconds`, then a new tick
  // (vfr switched, a new frame rate without vfr). A stream that has spent
  // exactly the target over that time is on budget: the correction leaves
  // the next frame's qscale alone.
  struct Case {
    const char *what;
    int32_t vfr, timebase_den, fps_num;  // at open
    double seconds;
    int32_t next_vfr, next_timebase_den, next_fps_num;
  };
  const Case cases[] = {
      {"vfr switched off after stamps two frames apart", 1, 1000000, 30, 4, 0, 1000000, 30},
      {"vfr switched on", 0, 30, 30, 2, 1, 1000000, 30},
      {"30 to 15 fps without vfr", 0, 30, 30, 2, 0, 15, 15},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    double q[2];
    for (int corrected = 0; corrected < 2; corrected++) {
      RcParam rp;
      oriel_param *p = rp.param;
      p->bitrate = 600;
      p->cfg->QpStep = 60;  // no step limit from the frame before
      p->vfr = c.vfr;
      p->timebase_den = c.timebase_den;
      p->fps_num = c.fps_num;
      RateControl *rc = rp.open();
      SyntheticFrame f;
      f.set_costs(1500, 300);
      for (int32_t i = 0; i < 60; i++) {
        f.set_picture(i, 1000);
        f.frame.duration = 2 * std::llround(c.seconds / 60 * c.timebase_den);
        ratecontrol_frame_start(rc, f.frame);
        f.finish(rc, 20000);
      }
      p->vfr = c.next_vfr;
      p->timebase_den = c.next_timebase_den;
      p->fps_num = c.next_fps_num;
      ratecontrol_setup(rc);
      rc->total_bits = static_cast<int64_t>(c.seconds * 600000);
      if (!corrected) rc->tolerance = 1e12;  // a correction too weak to move anything
      f.set_picture(60, 1000);
      f.frame.duration = 2 * c.next_timebase_den / c.next_fps_num;
      q[corrected] = ratecontrol_frame_qscale(rc, f.frame);
      ratecontrol_destroy(rc);
    }
    EXPECT_NEAR(q[1] / q[0], 1, 1e-3);
  }
}

// Frame QPs (before rounding) of an average-bitrate stream with a variable
// frame rate, its stamps on a clock of `clock` ticks a second and a frame
// apart, except that frame 90 comes `gap` seconds after frame 89. The rate
// is about 6.7 kbit a frame.
std::vector<float> qps_across_a_gap(int32_t clock, int32_t fps_num, int32_t fps_den, double gap) {
  RcParam rp;
  oriel_param *p = rp.param;
  p->bitrate = 200 * fps_num / (30 * fps_den);
  p->vfr = 1;
  p->fps_num = fps_num;
  p->fps_den = fps_den;
  p->timebase_num = 1;
  p->timebase_den = clock;
  p->keyint = 1000;
  RateControl *rc = rp.open();
  SyntheticFrame f;
  f.set_costs(1500, 300);
  std::vector<float> qps;
  for (int32_t i = 0; i < 150; i++) {
    f.set_picture(i, 1000);
    const double seconds = i == 90 ? gap : static_cast<double>(fps_den) / fps_num;
    f.frame.duration = 2 * std::llround(seconds * clock);
    const int32_t qp = ratecontrol_frame_start(rc, f.frame);
    qps.push_back(f.sums.mb_qp);
    const int32_t cost = f.frame.slice_type == ORIEL_SLICE_I ? 1500 * kMbCount : 300 * kMbCount;
    f.finish(rc, synthetic_bits(1.0, cost, qp, i, 0.2));
  }
  ratecontrol_destroy(rc);
  return qps;
}

TEST(RatecontrolFrame, APauseInTheStampsCountsAsASecond) {
  // A picture's duration adds to the time the average bitrate is spent over,
  // and to the budget, but no more than a second (a frame, when the frames
  // are further apart): a stream paused for ten minutes or an hour goes on
  // as after a gap of a second, neither saving budget up during the pause
  // nor flooding the link with it afterwards. A shorter gap counts whole.
  struct Case {
    const char *what;
    int32_t clock, fps_num, fps_den;
    double pause, counted;  // seconds
  };
  const Case cases[] = {
      {"ten minutes, 90 kHz", 90000, 30, 1, 600, 1},
      {"an hour, 1 MHz", 1000000, 30, 1, 3600, 1},
      {"an hour, 1 kHz", 1000, 30, 1, 3600, 1},
      {"an hour at a frame every two seconds", 90000, 1, 2, 3600, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<float> paused = qps_across_a_gap(c.clock, c.fps_num, c.fps_den, c.pause);
    EXPECT_EQ(paused, qps_across_a_gap(c.clock, c.fps_num, c.fps_den, c.counted));
    const std::vector<float> shorter = qps_across_a_gap(c.clock, c.fps_num, c.fps_den, c.counted / 2);
    EXPECT_NE(std::vector<float>(paused.begin() + 91, paused.end()),
              std::vector<float>(shorter.begin() + 91, shorter.end()));
  }
}

}  // namespace
}  // namespace oriel_ns
