#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "encoder/lookahead_cost.h"
#include "lookahead_test_support.h"

namespace oriel_ns {
namespace {

void paint(LookaheadHarness &h, int32_t width, int32_t height, const std::function<int(int, int)> &f) {
  for (int32_t y = 0; y < height; y++)
    for (int32_t x = 0; x < width; x++) h.luma[size_t(y) * width + x] = uint8_t(std::min(255, std::max(0, f(x, y))));
}

int texture(int x, int y) {
  return int(128 + 50 * std::sin(x * 0.21) * std::cos(y * 0.13) + 30 * std::sin((x + 2 * y) * 0.09) +
             20 * std::cos((3 * x - y) * 0.05));
}

TEST(LookaheadCost, DampingCurve) {
  struct Case {
    int32_t cost, t1, t2, damped;
  };
  const Case cases[] = {{50, 100, 200, 12}, {100, 100, 200, 30}, {200, 100, 200, 130},
                        {300, 100, 200, 300}, {0, 100, 200, 0},  {5000, 0, 0, 5000}};
  for (const Case &c : cases) EXPECT_EQ(cost_scale_damp(c.cost, c.t1, c.t2), c.damped) << c.cost;
}

TEST(LookaheadCost, RepeatedPictureCostsItsZeroCompare) {
  // Nothing moves: every vector is 0 with a compare of 0, so the chosen cost
  // is inter (0) + 4 everywhere. Without anything that reads them (CRF
  // without VBV or tree) the edge macroblocks are left out, and in pictures
  // of three or more macroblocks each way they never count.
  struct Case {
    const char *what;
    int32_t width, height, rc_method;
    int32_t counted;  // macroblocks in the totals
    bool edges;       // edge macroblocks estimated
  };
  const Case cases[] = {
      {"average bitrate", 64, 48, 1, 2, true},
      {"CRF without VBV", 64, 48, 3, 2, false},
      {"2x2 macroblocks: all count", 32, 32, 1, 4, true},
  };
  for (const Case &c : cases) {
    LookaheadSettings s;
    s.width = c.width;
    s.height = c.height;
    s.rc_method = c.rc_method;
    LookaheadHarness h(s);
    h.push(0, 0);
    h.push(0, 1);
    LookaheadHarness::release(h.pull());
    InputFrame *f = h.pull();
    ASSERT_NE(f, nullptr) << c.what;
    const ComLowres *lr = f->lowres;
    EXPECT_EQ(lr->totals[1][0], 4 * c.counted) << c.what;
    EXPECT_EQ(f->lowres->plain_cost, 4 * c.counted) << c.what;
    for (int32_t y = 0; y < lr->mb_height; y++)
      for (int32_t x = 0; x < lr->mb_width; x++) {
        const int32_t i = y * lr->mb_width + x;
        const bool edge = x == 0 || y == 0 || x == lr->mb_width - 1 || y == lr->mb_height - 1;
        const bool estimated = c.edges || !edge || lr->mb_width < 3 || lr->mb_height < 3;
        EXPECT_EQ(lr->mvs[0][i], MotionVector(0, 0)) << c.what << " " << i;
        EXPECT_EQ(lr->mb_costs[1][0][i], estimated ? (4 | 1 << 14) : 0) << c.what << " " << i;
      }
    if (!c.edges) {
      EXPECT_EQ(lr->row_costs[1][0][0], 0) << c.what;
    }
  }
}

TEST(LookaheadCost, MovingPictureFindsItsMotion) {
  // The picture moves 6 samples left and 2 up per frame: 3 and 1 lowres
  // samples, so (12, 4) in lowres quarter samples.
  LookaheadSettings s;
  s.width = 192;
  s.height = 128;
  LookaheadHarness h(s);
  for (int32_t k = 0; k < 3; k++) {
    paint(h, s.width, s.height, [&](int x, int y) { return texture(x + 6 * k, y + 2 * k); });
    h.push(0, k);
  }
  LookaheadHarness::release(h.pull());
  for (int32_t k = 1; k < 3; k++) {
    InputFrame *f = h.pull();
    ASSERT_NE(f, nullptr);
    const ComLowres *lr = f->lowres;
    int32_t found = 0, inner = 0;
    for (int32_t y = 1; y < lr->mb_height - 1; y++)
      for (int32_t x = 1; x < lr->mb_width - 1; x++, inner++) found += lr->mvs[0][y * lr->mb_width + x] == MotionVector(12, 4);
    EXPECT_GE(found, inner * 9 / 10) << "frame " << k;
    EXPECT_LT(lr->totals[1][0] * 4, lr->totals[0][0]) << "frame " << k;
    EXPECT_GT(lr->moving_fraction, 0.8f) << "frame " << k;  // |12| + |4| >= 10 where it moved
    LookaheadHarness::release(f);
  }
}

TEST(LookaheadCost, CameraPanIsFoundAtTheFastestPresets) {
  // A camera pans over fine texture 8 samples left and 4 up a frame: 4 and 2
  // lowres samples, (16, 8) in lowres quarter samples. No block is cheap at
  // the zero vector, so only a search finds the pan; every tune must find it
  // at its fastest preset as at the preset before.
  const MotionVector pan(16, 8);
  for (const char *tune : {"zerolatency", "meetingCamera"})
    for (int32_t preset : {9, 10}) {
      SCOPED_TRACE(std::string(tune) + " preset " + std::to_string(preset));
      LookaheadSettings s;
      s.width = 256;
      s.height = 192;
      s.tune = tune;
      s.preset = preset;
      LookaheadHarness h(s);
      for (int32_t k = 0; k < 2; k++) {
        paint(h, s.width, s.height, [&](int x, int y) { return texture(2 * (x + 8 * k), 2 * (y + 4 * k)); });
        h.push(0, k);
      }
      LookaheadHarness::release(h.pull());
      InputFrame *f = h.pull();
      ASSERT_NE(f, nullptr);
      const ComLowres *lr = f->lowres;
      int32_t found = 0, inner = 0;
      for (int32_t y = 1; y < lr->mb_height - 1; y++)
        for (int32_t x = 1; x < lr->mb_width - 1; x++, inner++) found += lr->mvs[0][y * lr->mb_width + x] == pan;
      EXPECT_GE(found, inner * 9 / 10);
      LookaheadHarness::release(f);
    }
}

TEST(LookaheadCost, PenaltiesOfIntraAndOfMoving) {
  // The lookahead's lambda is 1 (QP 12) and its cost row holds
  // (int)(0.718 + 0.5) = 1 for a vector on its predictor. A flat still
  // picture predicts itself exactly both ways: intra 0 + 5 + 4 against
  // inter 0, so inter (0 + 4) is chosen. Inside a picture that moves by
  // (12, 4), where every neighbour predicts that vector, the inter cost is
  // SATD 0 + 1 + 1 for the vector, less the row's 1 at zero, + 5 for moving.
  constexpr int32_t kIntraFlat = 5 * 1 + 4, kInterMoving = 0 + 1 + 1 - 1 + 5;
  LookaheadSettings s;
  s.width = 192;
  s.height = 128;
  {
    LookaheadHarness h(s);
    paint(h, s.width, s.height, [](int, int) { return 90; });
    h.push(0, 0);
    h.push(0, 1);
    LookaheadHarness::release(h.pull());
    const ComLowres *lr = h.pull()->lowres;
    for (int32_t i = 0; i < lr->mb_count; i++) {
      EXPECT_EQ(lr->intra_cost[i], kIntraFlat) << i;
      EXPECT_EQ(lr->mb_costs[1][0][i], 4 | 1 << 14) << i;
    }
  }
  LookaheadHarness h(s);
  for (int32_t k = 0; k < 2; k++) {
    paint(h, s.width, s.height, [&](int x, int y) { return texture(x + 6 * k, y + 2 * k); });
    h.push(0, k);
  }
  LookaheadHarness::release(h.pull());
  const ComLowres *lr = h.pull()->lowres;
  const int32_t w = lr->mb_width;
  const MotionVector moved(12, 4);
  int32_t checked = 0;
  for (int32_t y = 1; y < lr->mb_height - 2; y++)
    for (int32_t x = 1; x < w - 2; x++) {
      const int32_t i = y * w + x;
      // Its predictor: the median of the right, lower and lower-left vectors.
      if (lr->mvs[0][i + 1] != moved || lr->mvs[0][i + w] != moved || lr->mvs[0][i + w - 1] != moved) continue;
      checked++;
      EXPECT_EQ(lr->mvs[0][i], moved) << i;
      EXPECT_EQ(lr->mv_costs[0][i], kInterMoving) << i;
    }
  EXPECT_GT(checked, (lr->mb_height - 3) * (w - 3) / 2);
}

TEST(LookaheadCost, CostScaleFollowsTheQpOfThePreviousFrame) {
  // Threshold QP m = 40 and base thresholds 320, 720: a previous frame
  // estimated above m keeps them; at or below m they shrink by
  // (2 t - m) / m, down to none at t = m / 2.
  struct Case {
    int32_t previous_qp, t1, t2;
  };
  const Case cases[] = {{50, 320, 720}, {41, 320, 720}, {40, 320, 720}, {35, 240, 540},
                        {30, 160, 360}, {25, 80, 180},  {20, 0, 0},     {10, 0, 0}};
  for (const Case &c : cases) {
    LookaheadSettings s;
    LookaheadHarness h(s);
    EncToolConfig *cfg = h.param->cfg;
    cfg->LHCostScaleQPTh = 40;
    cfg->LHCostScaleCostTh1 = 320;
    cfg->LHCostScaleCostTh2 = 720;
    h.push(0, 0);
    InputFrame *first = h.pull();
    first->lowres->estimated_qp = c.previous_qp;
    LookaheadHarness::release(first);
    h.push(0, 1);
    ASSERT_NE(h.pull(), nullptr);
    EXPECT_EQ(h.la->cost_scale_t1, c.t1) << c.previous_qp;
    EXPECT_EQ(h.la->cost_scale_t2, c.t2) << c.previous_qp;
  }
}

TEST(LookaheadCost, QpEstimateFollowsANewTimeBase) {
  // Average bitrate with a variable frame rate: the estimate scales the cost
  // by the picture's duration in seconds. When the stamps move from a 90 kHz
  // to a 1 MHz clock, pictures a frame apart keep their estimate.
  LookaheadSettings s;
  s.timebase_den = 90000;
  s.fps_num = 30;
  s.bitrate = 200;
  LookaheadHarness h(s);
  h.param->vfr = 1;
  std::vector<int32_t> estimates;
  int64_t pts = 0;
  for (int i = 0; i < 8; i++) {
    if (i == 4) h.param->timebase_den = 1000000;
    pts += h.param->timebase_den / 30;
    for (size_t k = 0; k < h.luma.size(); k++) h.luma[k] = static_cast<uint8_t>(k * 7 + (k / 64) * (3 + i % 2));
    h.push(0, pts);
    InputFrame *f = h.pull();
    ASSERT_NE(f, nullptr);
    estimates.push_back(f->lowres->estimated_qp);
    LookaheadHarness::release(f);
  }
  EXPECT_NE(estimates[2], kNoQpEstimate);
  EXPECT_EQ(std::vector<int32_t>(estimates.begin() + 2, estimates.begin() + 4),
            std::vector<int32_t>(estimates.begin() + 6, estimates.end()));
}

template <typename T>
void append(std::vector<uint8_t> &out, const T *data, size_t count) {
  const auto *bytes = reinterpret_cast<const uint8_t *>(data);
  out.insert(out.end(), bytes, bytes + count * sizeof(T));
}

// Everything the lookahead works out for a frame, as bytes.
std::vector<uint8_t> lowres_results(const ComLowres *lr) {
  std::vector<uint8_t> out;
  const size_t n = size_t(lr->mb_count), rows = size_t(lr->mb_height);
  for (const EncPlaneBase *plane : lr->planes)
    for (int32_t y = 0; y < lr->height; y++) append(out, plane->origin + y * lr->stride, size_t(lr->width));
  append(out, lr->intra_cost, n);
  append(out, lr->mvs[0], n);
  append(out, lr->mv_costs[0], n);
  for (int pair = 0; pair < 4; pair++) {
    append(out, lr->mb_costs[pair >> 1][pair & 1], n);
    append(out, lr->row_costs[pair >> 1][pair & 1], rows);
  }
  append(out, &lr->totals[0][0], sizeof lr->totals / sizeof(int32_t));
  append(out, &lr->totals_aq[0][0], sizeof lr->totals_aq / sizeof(int32_t));
  append(out, lr->qp_offset, n);
  append(out, lr->qp_offset_aq, n);
  append(out, lr->inv_qscale, n);
  append(out, lr->ac_energy, n);
  append(out, lr->propagate, n);
  const int64_t costs[3] = {lr->chosen_cost, lr->plain_cost, lr->intra_cost_total};
  append(out, costs, 3);
  append(out, &lr->moving_fraction, 1);
  append(out, &lr->avg_inter_cost, 1);
  append(out, &lr->estimated_qp, 1);
  return out;
}

TEST(LookaheadCost, ResultsDoNotDependOnTheWorkers) {
  // Preparation and estimates spread over 0 to 8 pool workers; the window
  // pre-pass, the tree and the damping all on; a scene cut half way.
  std::vector<std::vector<uint8_t>> reference;
  for (const int32_t workers : {0, 1, 2, 8}) {
    LookaheadSettings s;
    s.width = 160;
    s.height = 96;
    s.workers = workers;
    s.lh_threads = 2;
    s.lh_length = 8;
    s.lh_delay = 2;
    s.lh_output = 4;
    s.keyint = 20;
    s.mbtree = 1;
    s.mbtree_length = 6;
    LookaheadHarness h(s);
    EncToolConfig *cfg = h.param->cfg;
    cfg->LHCostScaleQPTh = 40;
    cfg->LHCostScaleCostTh1 = 320;
    cfg->LHCostScaleCostTh2 = 720;
    cfg->LookaheadMeMethod = 1;
    cfg->EnableLookaheadCross = 1;
    cfg->LHMvRange = 16;
    cfg->LHMvStep = 2;
    std::vector<std::vector<uint8_t>> results;
    auto take = [&](InputFrame *f) {
      results.push_back(lowres_results(f->lowres));
      LookaheadHarness::release(f);
    };
    for (int32_t k = 0; k < 24; k++) {
      const int32_t shift = k < 12 ? 3 * k : 1000 + k;
      paint(h, s.width, s.height, [&](int x, int y) { return texture(x + shift, 2 * y - shift / 3); });
      h.push(0, k);
      while (InputFrame *f = h.pull()) take(f);
    }
    h.end_of_input();
    while (InputFrame *f = h.pull()) take(f);
    ASSERT_EQ(results.size(), 24u) << workers;
    if (reference.empty())
      reference = results;
    else
      for (size_t i = 0; i < results.size(); i++) EXPECT_TRUE(results[i] == reference[i]) << workers << " workers, frame " << i;
  }
}

}  // namespace
}  // namespace oriel_ns
