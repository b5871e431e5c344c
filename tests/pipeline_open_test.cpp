/*
 * Opens a small silent encoder (64x48 at 300 kbit/s) and checks what open derives from its
 * parameters. It checks the motion-vector cost rows per QP, the frame rate reduced to lowest terms
 * with the time base as its inverse, and the caller's CPU flags limited to the detected ones. Each
 * test builds its own Opened, whose destructor closes the encoder before freeing the record it was
 * opened with.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "common/cpu.h"
#include "common/cpu_detect.h"
#include "encoder.h"
#include "mv_cost.h"
#include "tool_config.h"

namespace {

// The record is allocated as a member initializer, before the constructor body fills it; encoder
// is null when open fails, which each test asserts against.
struct Opened {
  oriel_param *param = oriel_param_alloc();
  oriel_encoder *encoder = nullptr;
  explicit Opened(int fps_num = 30, int fps_den = 1, uint32_t cpu_flags = 0) {
    oriel_param_default(param);
    param->cpu_flags = cpu_flags;
    param->width = 64;
    param->height = 48;
    param->fps_num = fps_num;
    param->fps_den = fps_den;
    param->bitrate = 300;
    param->log_level = -1;
    encoder = oriel_encoder_open(param);
  }
  ~Opened() {
    oriel_encoder_close(encoder);
    oriel_param_free(param);
  }
};

// Distance 0 costs 0.718 lambda, else 2 log2(k+1) + 1.718, rounded half up and capped at 65535; k
// = 1, lambda 5: 3.718 * 5 = 18.59, giving 19.
uint16_t expected_mv_cost(int k, int lambda) {
  const float curve = k == 0 ? 0.718f : 2.0f * std::log2(static_cast<float>(k + 1)) + 1.718f;
  return static_cast<uint16_t>(std::min(65535.0f, std::trunc(curve * lambda + 0.5f)));
}

TEST(PipelineOpen, MotionVectorCostRows) {
  Opened o;
  ASSERT_NE(o.encoder, nullptr);
  const oriel_ns::MvCostTable &t = *o.encoder->mv_costs;
  struct Case {
    int qp, lambda;
  };
  const int n = 8 * 64;  // 8 x max(width, height)
  for (const Case &c : {Case{0, 1}, Case{12, 1}, Case{26, 5}, Case{36, 16}, Case{51, 91}}) {
    ASSERT_NE(t.mv_row[c.qp], nullptr) << c.qp;
    for (int k : {0, 1, 2, 7, 100, n - 1}) {
      EXPECT_EQ(t.mv_row[c.qp][k], expected_mv_cost(k, c.lambda)) << "qp " << c.qp << " distance " << k;
      // Negative distances index the same row symmetrically, so mv_row[qp] points inside its row.
      EXPECT_EQ(t.mv_row[c.qp][-k], t.mv_row[c.qp][k]) << "qp " << c.qp << " distance " << k;
    }
    EXPECT_EQ(t.ref_cost[c.qp][0][5], 0);
    EXPECT_EQ(t.ref_cost[c.qp][1][5], c.lambda);
    EXPECT_EQ(t.ref_cost[c.qp][2][0], c.lambda);
    EXPECT_EQ(t.ref_cost[c.qp][2][3], 5 * c.lambda);
  }
  // QP 12 has lambda 1: trunc(0.718 + 0.5) = 1.
  EXPECT_EQ(t.mv_row[12][0], 1);
  // No row is built past QP 51.
  EXPECT_EQ(t.mv_row[52], nullptr);
}

TEST(PipelineOpen, RatesAreReduced) {
  struct Case {
    int fps_num, fps_den, want_num, want_den;
  };
  // 60000/2000 divides by 2000 to 30/1; 30000/1001 has no common factor.
  for (const Case &c : {Case{60000, 2000, 30, 1}, Case{30000, 1001, 30000, 1001}, Case{25, 1, 25, 1}}) {
    Opened o(c.fps_num, c.fps_den);
    ASSERT_NE(o.encoder, nullptr);
    EXPECT_EQ(o.encoder->current_params->fps_num, c.want_num) << c.fps_num << "/" << c.fps_den;
    EXPECT_EQ(o.encoder->current_params->fps_den, c.want_den) << c.fps_num << "/" << c.fps_den;
    EXPECT_EQ(o.encoder->current_params->timebase_num, c.want_den);
    EXPECT_EQ(o.encoder->current_params->timebase_den, c.want_num);
  }
}

// A caller's flag word may narrow the processor's features, never add to them.
TEST(PipelineOpen, KernelFlagsAreTheCallersWithinTheProcessors) {
  using namespace oriel_ns;
  const uint32_t detected = cpu_detect_flags(kProcessorRegisters);
  struct Case {
    const char *what;
    uint32_t asked, used;
  };
  const Case cases[] = {
      {"detected when none given", 0, detected},
      {"every flag asked", 0xffffffffu, detected},
      {"all but AVX2 asked", ~CPU_AVX2, detected & ~CPU_AVX2},
  };
  for (const Case &c : cases) {
    Opened o(30, 1, c.asked);
    ASSERT_NE(o.encoder, nullptr) << c.what;
    EXPECT_EQ(o.encoder->current_params->cpu_flags, c.used) << c.what;
  }
}

TEST(PipelineOpen, GcdReduceLeavesZeroTerms) {
  struct Case {
    int a, b, want_a, want_b;
  };
  // A zero term leaves both untouched instead of dividing by the other; 48/36 divides by 12.
  for (const Case &c : {Case{0, 90000, 0, 90000}, Case{1000, 0, 1000, 0}, Case{48, 36, 4, 3}}) {
    int32_t a = c.a, b = c.b;
    oriel_ns::gcd_reduce(a, b);
    EXPECT_EQ(a, c.want_a) << c.a << "/" << c.b;
    EXPECT_EQ(b, c.want_b) << c.a << "/" << c.b;
  }
}

}  // namespace
