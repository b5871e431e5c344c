#include <gtest/gtest.h>

#include <algorithm>

#include "ratecontrol_test_support.h"

namespace oriel_ns {
namespace {

struct FeedResult {
  double bits_per_second;
  double lowest_buffer;  // bits left in the decoder's buffer after a frame; negative = underflow
  std::vector<int32_t> qps;
};

struct FeedCase {
  const char *what;
  int32_t rc_method;
  int32_t fps_num, fps_den, timebase_num, timebase_den;
  int32_t bitrate, maxrate, bufsize;
  double noise;
  int32_t scene_cut;  // P costs triple from this frame on; 0 = none
  double tolerance = 0.05;  // of the bitrate, over the ten seconds
};

// Runs 300 frames through the rate control, producing each frame's bits from
// its QP, and follows the VBV buffer on its own.
FeedResult run_feed(const FeedCase &c) {
  RcParam rp;
  oriel_param *p = rp.param;
  p->rc_method = c.rc_method;
  p->fps_num = c.fps_num;
  p->fps_den = c.fps_den;
  p->timebase_num = c.timebase_num;
  p->timebase_den = c.timebase_den;
  p->bitrate = c.bitrate;
  p->vbv_maxrate = c.maxrate;
  p->vbv_bufsize = c.bufsize;
  p->qpmax = p->qpmax_i = 51;
  RateControl *rc = rp.open();
  const double fps = static_cast<double>(c.fps_num) / c.fps_den;
  const double buffer_size = p->vbv_bufsize * 1000.0;
  double buffer = buffer_size * p->vbv_init;
  FeedResult result{0, buffer, {}};
  int64_t total_bits = 0;
  const int frames = 300;
  SyntheticFrame f;
  for (int32_t i = 0; i < frames; i++) {
    const int32_t p_cost = c.scene_cut && i >= c.scene_cut ? 900 : 300;
    f.set_costs(1500, p_cost);
    f.set_picture(i, 60);
    const int32_t qp = ratecontrol_frame_start(rc, f.frame);
    result.qps.push_back(qp);
    const int32_t cost = f.frame.slice_type == ORIEL_SLICE_I ? 1500 * kMbCount : p_cost * kMbCount;
    const int64_t bits = synthetic_bits(1.0, cost, qp, i, c.noise);
    f.finish(rc, bits);
    total_bits += bits;
    if (c.bufsize) {
      buffer -= bits;
      result.lowest_buffer = std::min(result.lowest_buffer, buffer);
      buffer = std::min(buffer + c.maxrate * 1000.0 / fps, buffer_size);
    }
  }
  result.bits_per_second = total_bits / (frames / fps);
  ratecontrol_destroy(rc);
  return result;
}

const FeedCase kFeeds[] = {
    {"abr 30 fps", 1, 30, 1, 1, 30, 400, 0, 0, 0.2, 0},
    {"abr 29.97 fps", 1, 30000, 1001, 1001, 30000, 400, 0, 0, 0.2, 0},
    {"second abr mode", 2, 25, 1, 1, 25, 250, 0, 0, 0.1, 0},
    // Costs tripled for good a second in: without a buffer the model forgets
    // nothing and is still paying for the seconds after the step at the end.
    {"abr with scene cut", 1, 30, 1, 1, 30, 600, 0, 0, 0.2, 30, 0.08},
    {"abr with vbv", 1, 30, 1, 1, 30, 400, 400, 400, 0.2, 0},
    {"abr with vbv at 29.97 fps", 1, 30000, 1001, 1001, 30000, 400, 400, 400, 0.2, 120},
    {"abr with tight vbv", 1, 30, 1, 1, 30, 300, 300, 100, 0.3, 100},
    // The buffer may not lower the QP to fill itself when it is larger than the target needs.
    {"abr under a higher maximum rate", 1, 30, 1, 1, 30, 400, 1200, 1200, 0.2, 0},
};

TEST(RatecontrolFeed, AbrLandsNearItsTarget) {
  for (const FeedCase &c : kFeeds) {
    const FeedResult r = run_feed(c);
    EXPECT_NEAR(r.bits_per_second, c.bitrate * 1000.0, c.bitrate * 1000.0 * c.tolerance) << c.what;
  }
}

TEST(RatecontrolFeed, VbvNeverUnderflows) {
  for (const FeedCase &c : kFeeds) {
    if (!c.bufsize) continue;
    const FeedResult r = run_feed(c);
    EXPECT_GE(r.lowest_buffer, 0) << c.what;
  }
}

}  // namespace
}  // namespace oriel_ns
