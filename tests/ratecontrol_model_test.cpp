#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ratecontrol_test_support.h"

namespace oriel_ns {
namespace {

TEST(RatecontrolModel, QpAndQscaleConvert) {
  struct Case {
    float qp, qscale;
  };
  const Case cases[] = {{12, 0.85f}, {24, 3.4f}, {26, 0.85f * std::pow(2.0f, 7.0f / 3)}, {0, 0.2125f}, {51, 0.85f * 90.50967f}};
  for (const Case &c : cases) {
    EXPECT_NEAR(qp_to_qscale(c.qp), c.qscale, c.qscale * 1e-5f) << c.qp;
    EXPECT_NEAR(qscale_to_qp(c.qscale), c.qp, 1e-4f) << c.qp;
  }
}

TEST(RatecontrolModel, PredictorLearnsWithinItsClip) {
  struct Case {
    const char *what;
    float qscale, cost, bits;
    BitPredictor after;
  };
  const BitPredictor start = {0.5f, 1.0f, 1.0f, 0.5f, 0.0f};
  const Case cases[] = {
      // below 10 the cost says nothing
      {"tiny cost", 2, 9, 5000, start},
      // new coeff 1.2 lies within old / 1.5 .. old x 1.5: taken whole
      {"within clip", 2, 1000, 600, {0.5f, 1.7f, 1.5f, 0.5f, 0.0f}},
      // new coeff 4 is clipped to 1.5; the rest goes to the offset
      {"above clip", 2, 1000, 2000, {0.5f, 2.0f, 1.5f, 0.5f, 2500.0f}},
      // new coeff 0.2 is floored to 0.5, clipped up to 0.667; the rest would be
      // negative, so the floored value is taken
      {"below clip", 2, 1000, 100, {0.5f, 1.0f, 1.5f, 0.5f, 0.0f}},
  };
  for (const Case &c : cases) {
    BitPredictor p = start;
    rc_predictor_update(p, c.qscale, c.cost, c.bits);
    EXPECT_FLOAT_EQ(p.coeff, c.after.coeff) << c.what;
    EXPECT_FLOAT_EQ(p.weight, c.after.weight) << c.what;
    EXPECT_FLOAT_EQ(p.offset, c.after.offset) << c.what;
  }
  EXPECT_FLOAT_EQ(rc_predict({0.5f, 2.0f, 1.5f, 0.5f, 2500.0f}, 2, 1000), (2000 + 2500) / 3.0f);
}

TEST(RatecontrolModel, ConstantQpPerSliceType) {
  struct Case {
    int32_t qp;
    float ipratio;
    int32_t p_qp, i_qp;
  };
  for (const Case c : {Case{26, 1.4f, 26, 23}, Case{0, 1.4f, 0, 0}, Case{51, 1.0f, 51, 51}, Case{69, 0.5f, 69, 69}}) {
    RcParam rp;
    rp.param->rc_method = ORIEL_RC_CQP;
    rp.param->qp = c.qp;
    rp.param->ipratio = c.ipratio;
    RateControl *rc = rp.open();
    SyntheticFrame f;
    f.set_costs(1000, 300);
    for (int32_t index : {0, 1, 2}) {
      f.set_picture(index, 60);
      EXPECT_EQ(ratecontrol_frame_start(rc, f.frame), index == 0 ? c.i_qp : c.p_qp) << c.qp << " frame " << index;
      f.finish(rc, 1000);
    }
    ratecontrol_destroy(rc);
  }
}

TEST(RatecontrolModel, FrameWithoutCostTeachesTheSumsNothing) {
  // Without a cost the model has no qscale for the frame: its bits must not
  // be divided by one, before or after frames that have a cost.
  RcParam rp;
  rp.param->bitrate = 400;
  RateControl *rc = rp.open();
  SyntheticFrame f;
  for (int32_t i = 0; i < 6; i++) {
    f.set_costs(i % 3 == 0 ? 0 : 1500, i % 3 == 0 ? 0 : 300);
    f.set_picture(i, 60);
    const int32_t qp = ratecontrol_frame_start(rc, f.frame);
    f.finish(rc, synthetic_bits(1.0, 300 * kMbCount, qp, i, 0));
    EXPECT_TRUE(std::isfinite(rc->complexity_sum)) << i;
    EXPECT_GT(rc->complexity_sum, 0) << i;
  }
  ratecontrol_destroy(rc);
}

TEST(RatecontrolModel, StreamOnBudgetKeepsItsQpThroughASecond) {
  // Every frame spends exactly its share of the bitrate: the stream is never
  // over budget, so nothing may push the QP up as the second goes by.
  RcParam rp;
  rp.param->bitrate = 400;
  RateControl *rc = rp.open();
  SyntheticFrame f;
  f.set_costs(1500, 300);
  const int64_t share = 400 * 1000 / 30;
  int32_t lowest = 99, highest = 0;
  for (int32_t i = 0; i < 60; i++) {
    f.set_picture(i, 60);
    const int32_t qp = ratecontrol_frame_start(rc, f.frame);
    if (i > 30) lowest = std::min(lowest, qp), highest = std::max(highest, qp);
    f.finish(rc, share);
  }
  EXPECT_LE(highest - lowest, 1) << "QP from " << lowest << " to " << highest;
  ratecontrol_destroy(rc);
}

TEST(RatecontrolModel, SetupWarnsAndRepairsBufferSettings) {
  struct Case {
    const char *what;
    int32_t bitrate, maxrate, bufsize;
    int32_t bitrate_after, bufsize_after;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"consistent", 800, 800, 1600, 800, 1600, {}},
      {"max below average", 1000, 800, 1600, 800, 1600,
       {"1:WARNING: max bitrate less than average bitrate, assuming CBR\n"}},
      {"buffer below a frame", 800, 800, 10, 800, 26,
       {"1:WARNING: VBV buffer size cannot be smaller than one frame, using 26 kbit\n"}},
  };
  for (const Case &c : cases) {
    RcParam rp;
    RateControl *rc = rp.open();
    rp.param->bitrate = c.bitrate;
    rp.param->vbv_maxrate = c.maxrate;
    rp.param->vbv_bufsize = c.bufsize;
    ratecontrol_setup(rc);
    EXPECT_EQ(rp.param->bitrate, c.bitrate_after) << c.what;
    EXPECT_DOUBLE_EQ(rc->target_bps, c.bitrate_after * 1000.0) << c.what;  // the rate control aims at it
    EXPECT_EQ(rp.param->vbv_bufsize, c.bufsize_after) << c.what;
    EXPECT_DOUBLE_EQ(rc->vbv_size, c.bufsize_after * 1000.0) << c.what;
    EXPECT_EQ(rp.log, c.log) << c.what;
    ratecontrol_destroy(rc);
  }
}

TEST(RatecontrolModel, SmallerBufferAtSetupHoldsNoMoreThanItsSize) {
  // A full 2000 kbit buffer is reconfigured to 500 kbit at a quarter of the
  // rate: from then on it holds at most 500000 bits, so after a frame of
  // 300000 bits and a refill of 500000 / 30 the next frame sees that much
  // less 40 bits of margin.
  RcParam rp;
  oriel_param *p = rp.param;
  p->bitrate = p->vbv_maxrate = p->vbv_bufsize = 2000;
  p->vbv_init = 1;
  RateControl *rc = rp.open();
  SyntheticFrame f;
  f.set_costs(1500, 300);
  p->bitrate = p->vbv_maxrate = p->vbv_bufsize = 500;
  ratecontrol_setup(rc);
  f.set_picture(1, 60);
  ratecontrol_frame_start(rc, f.frame);
  f.finish(rc, 300000);
  f.set_picture(2, 60);
  ratecontrol_frame_start(rc, f.frame);
  EXPECT_NEAR(rc->vbv_fill, 500000 - 300000 + 500000 / 30.0 - 40, 1);
  ratecontrol_destroy(rc);
}

TEST(RatecontrolModel, NewTickCarriesTheTimeAndTheBufferOver) {
  // The running duration and the buffer fill count in ticks of the time
  // base. Switching vfr, a new time base or, without vfr, a new frame rate
  // changes the tick: the seconds so far and the bits in the buffer must
  // stay what they were, for average bitrate and CRF alike.
  struct Case {
    const char *what;
    int32_t rc_method;
    int32_t vfr, timebase_den, fps_num;                    // at open
    int32_t next_vfr, next_timebase_den, next_fps_num;  // after
  };
  const Case cases[] = {
      {"vfr switched on", 1, 0, 30, 30, 1, 1000000, 30},
      {"vfr switched off", 1, 1, 1000000, 30, 0, 1000000, 30},
      {"90 kHz to 1 MHz", 1, 1, 90000, 30, 1, 1000000, 30},
      {"1 MHz to 90 kHz", 1, 1, 1000000, 30, 1, 90000, 30},
      {"CRF, 90 kHz to 1 MHz", 3, 1, 90000, 30, 1, 1000000, 30},
      {"30 to 15 fps without vfr", 1, 0, 30, 30, 0, 15, 15},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RcParam rp;
    oriel_param *p = rp.param;
    p->rc_method = c.rc_method;
    p->crf = 23;
    p->bitrate = p->vbv_maxrate = 400;
    p->vbv_bufsize = 800;
    p->vbv_init = 0.5;
    p->vfr = c.vfr;
    p->fps_num = c.fps_num;
    p->timebase_den = c.timebase_den;
    RateControl *rc = ratecontrol_init(p, &rp.geometry, &rp.sps);
    SyntheticFrame f;
    f.set_costs(1500, 300);
    for (int32_t i = 0; i < 45; i++) {
      f.set_picture(i, 60);
      f.frame.duration = 2 * c.timebase_den / c.fps_num;
      ratecontrol_frame_start(rc, f.frame);
      f.finish(rc, i % 2 ? 20000 : 2000);
    }
    auto seconds = [&](uint64_t half_ticks) { return seconds_of_half_ticks(double(half_ticks), rc->seconds_per_tick); };
    auto bits = [&](int64_t fill) { return bits_of_fill(double(fill), rc->seconds_per_tick); };
    const double elapsed = seconds(rc->total_duration);
    const double fill = bits(rc->fill);
    const double fill_min = bits(rc->fill_min);
    EXPECT_NEAR(elapsed, 1.5, 1e-4);
    EXPECT_NEAR(fill, 400000 + 45 * 400000 / 30.0 - 22 * 20000 - 23 * 2000, 10);  // neither empty nor full
    p->vfr = c.next_vfr;
    p->timebase_den = c.next_timebase_den;
    p->fps_num = c.next_fps_num;
    ratecontrol_setup(rc);
    // To the nearest half tick of the new time base.
    EXPECT_NEAR(seconds(rc->total_duration), elapsed, rc->seconds_per_tick / 4);
    EXPECT_NEAR(bits(rc->fill), fill, 1);
    EXPECT_NEAR(bits(rc->fill_min), fill_min, 1);
    ratecontrol_destroy(rc);
  }
}

TEST(RatecontrolModel, CrfBoundsAndTheirWarning) {
  struct Case {
    float crf, crf_min, crf_max;
    float min_offset, max_offset;
    bool warned;
  };
  for (const Case c : {Case{23, 0, 0, 0, 0, false}, Case{23, 20, 30, 3, 7, false}, Case{23, 0, 23, 0, 0, true},
                       Case{23, 0, 18, 0, 0, true}}) {
    RcParam rp;
    rp.param->rc_method = ORIEL_RC_CRF;
    rp.param->crf = c.crf;
    rp.param->crf_min = c.crf_min;
    rp.param->crf_max = c.crf_max;
    RateControl *rc = rp.open();
    EXPECT_FLOAT_EQ(rc->crf_min_offset, c.min_offset);
    EXPECT_FLOAT_EQ(rc->crf_max_offset, c.max_offset);
    EXPECT_EQ(rp.log.size(), c.warned ? 1u : 0u);
    if (c.warned) {
      EXPECT_EQ(rp.log[0], "1:CRF max must be greater than CRF\n");
    }
    ratecontrol_destroy(rc);
  }
}

TEST(RatecontrolModel, VbvInitialFillAndEnlargedBuffer) {
  struct Case {
    double vbv_init;
    int32_t maxrate, bufsize, bufsize_after;
    double init_after;
  };
  // At 30 fps one frame of 3000 kbit/s is 100 kbit: a 50 kbit buffer grows to it.
  for (const Case c : {Case{0.9, 1000, 2000, 2000, 0.9}, Case{1500, 1000, 2000, 2000, 0.75},
                       Case{0.01, 1000, 2000, 2000, 1000.0 / 30 / 2000}, Case{0.5, 3000, 50, 100, 1.0}}) {
    RcParam rp;
    rp.param->bitrate = 500;
    rp.param->vbv_maxrate = c.maxrate;
    rp.param->vbv_bufsize = c.bufsize;
    rp.param->vbv_init = c.vbv_init;
    RateControl *rc = rp.open();
    EXPECT_TRUE(rc->vbv_on);
    EXPECT_EQ(rp.param->vbv_bufsize, c.bufsize_after);
    EXPECT_NEAR(rp.param->vbv_init, c.init_after, 1e-12);
    EXPECT_NEAR(bits_of_fill(static_cast<double>(rc->fill), rc->seconds_per_tick), c.bufsize_after * 1000.0 * c.init_after,
                0.1);
    ratecontrol_destroy(rc);
  }
}

// A VBV runs where the method aims at a rate and the record gives a buffer
// and a rate to refill it at. Constant QP runs none whatever the fields
// hold: a buffer below a frame is neither raised to one nor warned of.
TEST(RatecontrolModel, VbvArmedOnlyWhereTheMethodReadsIt) {
  struct Case {
    const char *what;
    int32_t rc_method, maxrate, bufsize;
    bool armed;
  };
  const Case cases[] = {
      {"average bitrate", ORIEL_RC_ABR, 1000, 2000, true},
      {"CRF", ORIEL_RC_CRF, 1000, 2000, true},
      {"CRF with a buffer alone", ORIEL_RC_CRF, 0, 2000, false},
      {"constant QP", ORIEL_RC_CQP, 1000, 2000, false},
      {"constant QP with a buffer below a frame", ORIEL_RC_CQP, 3000, 10, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RcParam rp;
    rp.param->rc_method = c.rc_method;
    rp.param->qp = 26;
    rp.param->crf = 23;
    rp.param->bitrate = 500;
    rp.param->vbv_maxrate = c.maxrate;
    rp.param->vbv_bufsize = c.bufsize;
    RateControl *rc = rp.open();
    EXPECT_EQ(rc->vbv_on != 0, c.armed);
    EXPECT_EQ(oriel_vbv_runs(rp.param), c.armed);
    EXPECT_EQ(rp.param->vbv_bufsize, c.bufsize);
    EXPECT_EQ(rp.log, std::vector<std::string>{});
    ratecontrol_destroy(rc);
  }
}

}  // namespace
}  // namespace oriel_ns
