#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "encoder/common/lowres_kernels.h"
#include "encoder/planes.h"
#include "lookahead_test_support.h"

namespace oriel_ns {
namespace {

TEST(LookaheadQueue, NonIncreasingTimeStampsAreRepaired) {
  struct Case {
    const char *what;
    int32_t timebase_num, timebase_den, fps_num, fps_den;
    std::vector<int64_t> submitted, repaired;
    std::vector<std::string> log;
  };
  const std::vector<Case> cases = {
      {"increasing", 1, 1000, 25, 1, {0, 40, 80}, {0, 40, 80}, {}},
      // The first repaired stamp is named; how many followed it is said at
      // the end of input (or once a minute of the stamps given out).
      {"repeated zero at 25 fps in ms",
       1, 1000, 25, 1, {0, 0, 0}, {0, 40, 80},
       {"1:pts 0 should be increased\n", "1:pts should be increased: 1 more repaired\n"}},
      {"increasing from below zero", 1, 1000, 25, 1, {-5, 35, 75}, {-5, 35, 75}, {}},
      // A stamp that moves on from the caller's previous one, still behind
      // the repaired ones, advances a tick: the caller's own return as soon
      // as they pass.
      {"going back", 1, 90000, 30000, 1001, {3003, 3003, 6006, 9009}, {3003, 6006, 6007, 9009},
       {"1:pts 3003 should be increased\n", "1:pts should be increased: 1 more repaired\n"}},
      {"29.97 fps in frame ticks", 1001, 30000, 30000, 1001, {7, 7}, {7, 8}, {"1:pts 7 should be increased\n"}},
      {"top of the range: repairs stop there",
       1, 1000, 25, 1, {INT64_MAX - 50, INT64_MAX - 60, 5}, {INT64_MAX - 50, INT64_MAX - 10, INT64_MAX},
       {"1:pts 9223372036854775747 should be increased\n", "1:pts should be increased: 1 more repaired\n"}},
      // The warning names the caller's stamp whole: a microsecond clock
      // passes 2^31 after 36 minutes.
      {"a microsecond clock past 2^31", 1, 1000000, 25, 1, {2147523648, 2147523648}, {2147523648, 2147563648},
       {"1:pts 2147523648 should be increased\n"}},
      {"two jumps back: the second counted with the first",
       1, 1000, 25, 1, {0, 40, 80, 10, 20, 30, 200, 300, 100, 400}, {0, 40, 80, 120, 121, 122, 200, 300, 340, 400},
       {"1:pts 10 should be increased\n", "1:pts should be increased: 3 more repaired\n"}},
  };
  for (const Case &c : cases) {
    LookaheadSettings s;
    s.timebase_num = c.timebase_num;
    s.timebase_den = c.timebase_den;
    s.fps_num = c.fps_num;
    s.fps_den = c.fps_den;
    LookaheadHarness h(s);
    std::vector<int64_t> out;
    for (int64_t pts : c.submitted) {
      h.push(0, pts);
      InputFrame *f = h.pull();
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(f->pts, pts);
      EXPECT_EQ(f->out_dts, f->out_pts);
      out.push_back(f->out_pts);
      LookaheadHarness::release(f);
    }
    h.end_of_input();
    EXPECT_EQ(out, c.repaired) << c.what;
    EXPECT_EQ(h.log, c.log) << c.what;
  }
}

TEST(LookaheadQueue, AStampJumpingBackIsRepairedUntilTheCallersPassTheLastGivenOut) {
  // A ms clock at 30 fps jumping back a second: the first stamp behind gets
  // a frame, the next ones a tick each, so the caller's stamps pass the
  // repaired ones about a second later and are given out as they are.
  LookaheadSettings s;
  s.timebase_den = 1000;
  s.fps_num = 30;
  LookaheadHarness h(s);
  int repaired = 0;
  int64_t last_out = -1;
  bool passed = false;
  for (int64_t i = 0; !passed; i++) {
    ASSERT_LT(i, 10000);
    const int64_t pts = i * 1000 / 30 - (i >= 600 ? 1000 : 0);
    h.push(0, pts);
    InputFrame *f = h.pull();
    ASSERT_NE(f, nullptr);
    EXPECT_GT(f->out_pts, last_out);
    last_out = f->out_pts;
    passed = i > 600 && f->out_pts == pts;
    repaired += f->out_pts != pts;
    LookaheadHarness::release(f);
  }
  EXPECT_GE(repaired, 30);
  EXPECT_LE(repaired, 32);
  h.end_of_input();
  const std::vector<std::string> expected = {
      "1:pts 19000 should be increased\n",
      "1:pts should be increased: " + std::to_string(repaired - 1) + " more repaired\n"};
  EXPECT_EQ(h.log, expected);
}

TEST(LookaheadQueue, DurationsFollowTheTimeStamps) {
  struct Case {
    const char *what;
    int32_t vfr, window, timebase_num, timebase_den, fps_num, fps_den;
    std::vector<int64_t> pts;
    std::vector<int64_t> durations;  // half ticks
    double first_seconds;
    std::vector<size_t> still = {};  // the frames whose stamp does not move the caller's clock on
  };
  const std::vector<Case> cases = {
      {"constant rate", 0, 0, 1, 25, 25, 1, {0, 1, 2}, {2, 2, 2}, 0.04},
      {"29.97 fps", 0, 0, 1001, 30000, 30000, 1001, {0, 1, 2}, {2, 2, 2}, 1001.0 / 30000},
      {"variable, one frame per decision", 1, 0, 1, 1000, 25, 1, {0, 40, 120, 130}, {80, 80, 160, 20}, 0.04},
      // Frames queued together take their durations from each other's time
      // stamps, not from lowres copies that are not built yet.
      {"variable, several per decision", 1, 4, 1, 1000, 25, 1, {0, 40, 120, 130, 200}, {80, 80, 160, 20, 140}, 0.04},
      // Gaps wider than half the range keep the largest duration that fits.
      {"variable, a gap across the whole range", 1, 0, 1, 1000, 25, 1, {0, INT64_MAX - 1, INT64_MAX},
       {80, INT64_MAX - 1, 2}, 0.04},
      {"variable, from below zero", 1, 0, 1, 1000, 25, 1, {-200, -160, -80, 0}, {80, 80, 160, 160}, 0.04},
      // Stamps behind the caller's clock (the highest stamp so far) last a
      // frame each, and the clock gives them no time; the next one that passes
      // the clock is given what is new: a span of the clock is given once, not
      // the repaired stamps' time nor the time back up to it.
      {"variable, a step back", 1, 0, 1, 1000, 25, 1, {0, 40, 80, 0, 40, 120}, {80, 80, 80, 80, 80, 80}, 0.04, {3, 4}},
      {"variable, a step back, several per decision", 1, 4, 1, 1000, 25, 1, {0, 40, 80, 0, 40, 120},
       {80, 80, 80, 80, 80, 80}, 0.04, {3, 4}},
      {"variable, a repeat", 1, 0, 1, 1000, 25, 1, {0, 40, 40, 80}, {80, 80, 80, 80}, 0.04, {2}},
      {"variable, neighbours swapped", 1, 4, 1, 1000, 25, 1, {0, 40, 120, 80, 160, 200}, {80, 80, 160, 80, 80, 80},
       0.04, {3}},
      // However far back (a second, or more: a capture queue's stale
      // picture, or the clock started anew), the stamp back on the old clock
      // is given what is new, not the time back up from the stale one.
      {"variable, a second back", 1, 0, 1, 1000, 25, 1, {0, 1000, 0, 1040}, {80, 2000, 80, 80}, 0.04, {2}},
      {"variable, further back than a second", 1, 0, 1, 1000, 25, 1, {0, 1001, 0, 40}, {80, 2002, 80, 80}, 0.04,
       {2, 3}},
      {"variable, a stale stamp 1.5 s back, then the old clock again", 1, 0, 1, 1000, 25, 1, {0, 40, -1460, 80, 120},
       {80, 80, 80, 80, 80}, 0.04, {2}},
      // A clock that goes on from a step back is given no time until it
      // passes the highest stamp, on either side of the bound: until it has
      // gone on for longer than the bound, its pictures may be stale ones that
      // return to the old clock. Just over the bound the step that passes the
      // highest gives only what is new.
      {"variable, a second back, the clock going on from it", 1, 0, 1, 1000, 2, 1,
       {0, 500, 1000, 1500, 500, 1000, 1500, 2000, 2500}, {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000}, 0.5,
       {4, 5, 6}},
      {"variable, just over a second back, the clock going on from it", 1, 0, 1, 1000, 2, 1,
       {0, 500, 1000, 1500, 490, 990, 1490, 1990, 2490}, {1000, 1000, 1000, 1000, 1000, 1000, 1000, 980, 1000}, 0.5,
       {4, 5, 6}},
      // Once the stamps behind have run longer than the bound, they are the
      // clock started anew and are given their steps: a stale stamp on it is
      // given no time, and the stamp back on it its step.
      {"variable, a clock started anew, then a stale stamp on it", 1, 0, 1, 1000, 2, 1,
       {0, 500, 1000, -5000, -4500, -4000, -3500, -5000, -3000},
       {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000}, 0.5, {3, 4, 5, 7}},
      {"variable, back across the whole range", 1, 4, 1, 1000, 25, 1, {0, INT64_MAX, INT64_MIN, INT64_MIN + 40},
       {80, INT64_MAX - 1, 80, 80}, 0.04, {2, 3}},
      // At half a frame a second the clock's longest step is a frame.
      {"variable, a frame back at half a frame a second", 1, 0, 1, 1000, 1, 2, {0, 2000, 4000, 2000, 5000},
       {4000, 4000, 4000, 4000, 2000}, 2, {3}},
      {"constant rate, a step back", 0, 0, 1, 25, 25, 1, {0, 1, 0, 2}, {2, 2, 2, 2}, 0.04},
      // The first frame lasts a frame, to the tick, also on a clock whose
      // frame is beyond a float's precision.
      {"variable, a nanosecond clock", 1, 0, 1, 1000000000, 30, 1, {0, 33333333, 66666666},
       {66666666, 66666666, 66666666}, 1.0 / 30},
      {"variable, no frame rate", 1, 0, 1, 1000, 0, 1, {0}, {2}, 0.001},
      {"variable, neither frame rate nor time base", 1, 0, 1, 0, 0, 1, {0}, {2}, 0.04},
      {"variable, a gap across the range, several per decision", 1, 4, 1, 1000, 25, 1, {0, 40, INT64_MAX},
       {80, 80, INT64_MAX - 1}, 0.04},
  };
  for (const Case &c : cases) {
    LookaheadSettings s;
    s.lh_length = c.window;
    s.lh_output = c.window ? c.window : 1;
    s.timebase_num = c.timebase_num;
    s.timebase_den = c.timebase_den;
    s.fps_num = c.fps_num;
    s.fps_den = c.fps_den;
    LookaheadHarness h(s);
    h.param->vfr = c.vfr;
    std::vector<int64_t> durations;
    std::vector<size_t> still;
    double first_seconds = 0;
    auto take = [&](InputFrame *f) {
      if (durations.empty()) first_seconds = f->duration_seconds;
      if (f->clock_still) still.push_back(durations.size());
      durations.push_back(f->duration);
      LookaheadHarness::release(f);
    };
    for (int64_t pts : c.pts) {
      h.push(0, pts);
      while (InputFrame *f = h.pull()) take(f);
    }
    h.end_of_input();
    while (InputFrame *f = h.pull()) take(f);
    EXPECT_EQ(durations, c.durations) << c.what;
    EXPECT_EQ(still, c.still) << c.what;
    EXPECT_NEAR(first_seconds, c.first_seconds, 1e-6) << c.what;
  }
}

TEST(LookaheadQueue, PrimedAfterWindowAndDelay) {
  struct Case {
    int32_t length, delay, first_output_after;  // pictures pushed before a frame comes out
  };
  for (const Case c : {Case{0, 0, 1}, Case{0, 5, 1}, Case{1, 0, 1}, Case{4, 0, 4}, Case{18, 4, 22}}) {
    LookaheadSettings s;
    s.lh_length = c.length;
    s.lh_delay = c.delay;
    LookaheadHarness h(s);
    int32_t pushed = 0;
    InputFrame *f = nullptr;
    while (!f && pushed < 40) {
      h.push(0, pushed++);
      f = h.pull();
    }
    EXPECT_EQ(pushed, c.first_output_after) << c.length << "+" << c.delay;
  }
  // The end of input primes as well.
  LookaheadSettings s;
  s.lh_length = 18;
  LookaheadHarness h(s);
  h.push(0, 0);
  EXPECT_EQ(h.pull(), nullptr);
  h.end_of_input();
  ASSERT_NE(h.pull(), nullptr);
  EXPECT_EQ(h.pull(), nullptr);
}

TEST(LookaheadQueue, RandomPushAndPullConservesFrames) {
  struct Case {
    int32_t workers, length, output, delay;
  };
  for (const Case c : {Case{0, 0, 1, 0}, Case{0, 6, 3, 2}, Case{2, 4, 2, 0}, Case{3, 10, 4, 3}, Case{2, 30, 18, 0}}) {
    LookaheadSettings s;
    s.workers = c.workers;
    s.lh_length = c.length;
    s.lh_output = c.output;
    s.lh_delay = c.delay;
    s.keyint = 7;
    s.mbtree_length = c.length;
    LookaheadHarness h(s);
    std::mt19937 rng(c.workers * 100 + c.length);
    std::vector<InputFrame *> in_flight;  // taken, not yet released
    std::vector<int32_t> taken;
    int32_t pushed = 0;
    auto take = [&](InputFrame *f) {
      taken.push_back(f->index);
      in_flight.push_back(f);
    };
    while (pushed < 120) {
      const unsigned action = rng() % 4;
      if (action < 2) {
        h.push(static_cast<int32_t>(rng() % 4), pushed * 2);
        pushed++;
      } else if (action == 2) {
        if (InputFrame *f = h.pull()) take(f);
      } else if (!in_flight.empty()) {
        const size_t k = rng() % in_flight.size();
        LookaheadHarness::release(in_flight[k]);
        in_flight.erase(in_flight.begin() + static_cast<long>(k));
      }
    }
    h.end_of_input();
    while (InputFrame *f = h.pull()) take(f);
    ASSERT_EQ(taken.size(), 120u) << c.workers << " " << c.length;
    for (int32_t i = 0; i < 120; i++) ASSERT_EQ(taken[i], i);
    // Frames are pooled: never more than those held at once plus the window.
    EXPECT_LE(h.la->frame_list.size(), 120u);
  }
}

TEST(LookaheadQueue, FramesAreReusedOnceReleased) {
  LookaheadSettings s;
  s.lh_length = 3;
  LookaheadHarness h(s);
  for (int32_t i = 0; i < 50; i++) {
    h.push(0, i);
    if (InputFrame *f = h.pull()) LookaheadHarness::release(f);
  }
  // Three queued for the window, one held as the next decision's reference,
  // one just taken.
  EXPECT_LE(h.la->frame_list.size(), 6u);
}

TEST(LookaheadQueue, LowresCopyOfThePicture) {
  for (int32_t copy_input : {1, 0}) {
    LookaheadSettings s;
    s.copy_input = copy_input;
    s.width = 72;  // not a whole number of macroblocks
    s.height = 40;
    LookaheadHarness h(s);
    h.push(0, 0);
    InputFrame *f = h.pull();
    ASSERT_NE(f, nullptr);
    const ComLowres *lr = f->lowres;
    EXPECT_EQ(lr->width, 40);
    EXPECT_EQ(lr->height, 24);
    EXPECT_GT(lr->totals[0][0], 0);   // the intra estimate comes with the copy
    EXPECT_EQ(lr->totals[1][0], -1);  // an I frame has no inter estimate
    std::vector<uint8_t> expected(36 * 20);
    lowres_downscale_c(h.luma.data(), expected.data(), 72, 36, 36, 20);
    for (int y = 0; y < 20; y++)
      for (int x = 0; x < 36; x++)
        ASSERT_EQ(lr->planes[0]->origin[y * lr->stride + x], expected[y * 36 + x]) << copy_input << " " << x << "," << y;
    if (!copy_input) {
      // Without a copy the half-sample planes repeat the whole-sample plane.
      for (int i = 1; i < 4; i++)
        EXPECT_EQ(0, std::memcmp(lr->planes[i]->buffer, lr->planes[0]->buffer,
                                 static_cast<size_t>(lr->stride) * (lr->planes[0]->aligned_height + 64)))
            << i;
    }
  }
}

// The lowres planes, borders included, come only from the picture: two runs
// whose planes start out filled with different bytes build the same.
TEST(LookaheadQueue, LowresPlanesDoNotDependOnLeftoverMemory) {
  const int32_t width = 70, height = 38;  // partial macroblocks, odd lowres size
  std::vector<uint8_t> picture[3] = {std::vector<uint8_t>(width * height), std::vector<uint8_t>(width * height / 4),
                                     std::vector<uint8_t>(width * height / 4)};
  for (size_t i = 0; i < picture[0].size(); i++) picture[0][i] = uint8_t(i * 13 + i / width * 7);
  const EncSizeAndPos geometry(width, height, width / 2, height / 2);
  auto whole_plane = [](const EncPlaneBase *plane) {
    return std::vector<uint8_t>(plane->buffer,
                                plane->buffer + size_t(plane->stride) * (plane->aligned_height + 2 * plane->border));
  };
  for (const int32_t copy_input : {1, 0}) {
    std::vector<uint8_t> built[2];
    for (int run = 0; run < 2; run++) {
      oriel_param *p = oriel_param_alloc();
      oriel_param_default(p);
      p->width = width;
      p->height = height;
      p->cfg->CopyInput = copy_input;
      dsp_table_build_once(p);
      InputFrame *frame = input_frame_create(p, &geometry);
      frame->lowres = lowres_frame_create(&geometry);
      const uint8_t poison = run ? 0xff : 0x00;
      for (EncPlaneBase *plane : frame->lowres->planes) {
        const std::vector<uint8_t> bytes = whole_plane(plane);
        std::memset(plane->buffer, poison, bytes.size());
      }
      for (int i = 0; i < 3; i++) {
        if (frame->plane[i]) {
          EncPlaneBase *plane = frame->plane[i];
          std::memset(plane->buffer, poison, whole_plane(plane).size());
          plane_copy_in(plane, picture[i].data(), i ? width / 2 : width, geometry.plane_width[i],
                        geometry.plane_height[i], plane->aligned_width, plane->aligned_height);
        } else {
          frame->view[i]->data = picture[i].data();
          frame->view[i]->stride = i ? width / 2 : width;
        }
      }
      lowres_frame_build(frame->lowres, frame, p);
      for (const EncPlaneBase *plane : frame->lowres->planes) {
        const std::vector<uint8_t> bytes = whole_plane(plane);
        built[run].insert(built[run].end(), bytes.begin(), bytes.end());
      }
      lowres_frame_destroy(frame->lowres);
      frame->lowres = nullptr;
      input_frame_destroy(frame);
      oriel_param_free(p);
    }
    EXPECT_TRUE(built[0] == built[1]) << (copy_input ? "copied" : "read in place");
  }
}

TEST(LookaheadQueue, DecisionHandsOutAtMostEighteen) {
  LookaheadSettings s;
  s.lh_length = 60;
  s.lh_output = 40;
  LookaheadHarness h(s);
  for (int32_t i = 0; i < 60; i++) h.push(0, i);
  ASSERT_NE(h.pull(), nullptr);  // frame 0 alone: it is I
  ASSERT_NE(h.pull(), nullptr);
  EXPECT_EQ(h.la->output_count, kLookaheadMaxOutput - 1);
}

TEST(LookaheadQueue, NewLowresFrameStartsFromZeros) {
  const EncSizeAndPos geometry(200, 120, 100, 60);
  ComLowres *lr = lowres_frame_create(&geometry);
  const int32_t n = lr->mb_count;
  for (int32_t i = 0; i < n; i++) {
    ASSERT_EQ(lr->qp_offset[i], 0.0f);
    ASSERT_EQ(lr->qp_offset_aq[i], 0.0f);
    ASSERT_EQ(lr->ac_energy[i], 0);
    ASSERT_EQ(lr->inv_qscale[i], 0);
    ASSERT_EQ(lr->intra_cost[i], 0);
    ASSERT_EQ(lr->propagate[i], 0);
    ASSERT_EQ(lr->mv_costs[1][i], 0);
    ASSERT_EQ(lr->lowres_move[i].x, 0);
  }
  for (int32_t y = 0; y < lr->mb_height; y++) ASSERT_EQ(lr->row_costs[1][1][y], 0);
  EXPECT_EQ(lr->width, 8 * 13);
  EXPECT_EQ(lr->height, 8 * 8);
  lowres_frame_destroy(lr);
}

}  // namespace
}  // namespace oriel_ns
