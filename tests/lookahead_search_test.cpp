#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "encoder/common/dsp.h"
#include "encoder/geometry.h"
#include "encoder/lookahead_search.h"
#include "encoder/lowres.h"
#include "encoder/planes.h"

namespace oriel_ns {
namespace {

// The four lowres planes of a source picture whose sample (x, y) is f(x, y),
// built and bordered as the lookahead builds them.
class LowresPicture {
 public:
  LowresPicture(int width, int height, const std::function<int(int, int)> &f)
      : geometry_(width, height, width / 2, height / 2) {
    oriel_param *p = oriel_param_alloc();
    oriel_param_default(p);
    dsp_table_build_once(p);
    oriel_param_free(p);
    lr_ = lowres_frame_create(&geometry_);
    // A bordered source as the lookahead's: the reduction reads one row
    // below and, in vector steps, up to two steps past the right edge.
    const int stride = width + 128;
    std::vector<uint8_t> src(size_t(stride) * (height + 1));
    for (int y = 0; y <= height; y++)
      for (int x = 0; x < stride; x++) src[size_t(y) * stride + x] = uint8_t(std::min(255, std::max(0, f(x, y))));
    EncPlaneBase **pl = lr_->planes;
    g_dsp.lowres_downscale_hpel(src.data(), pl[0]->origin, pl[1]->origin, pl[2]->origin, pl[3]->origin, stride,
                                lr_->stride, lr_->width, lr_->height);
    for (EncPlaneBase *plane : lr_->planes) plane_expand_border(plane);
  }
  ~LowresPicture() { lowres_frame_destroy(lr_); }
  const uint8_t *at(int plane, int x, int y) const { return lr_->planes[plane]->origin + y * lr_->stride + x; }
  int stride() const { return lr_->stride; }

 private:
  EncSizeAndPos geometry_;
  ComLowres *lr_;
};

// Motion-vector costs of zero everywhere: the searches compare SADs alone.
const uint16_t *zero_costs() {
  static const std::vector<uint16_t> row(8193, 0);
  return row.data() + 4096;
}

// The search of the 8x8 block at lowres (bx, by) of cur in ref.
struct Search {
  alignas(16) uint8_t block[8 * 16];
  LowresSearch s;
  Search(const LowresPicture &cur, const LowresPicture &ref, int bx, int by, const uint16_t *costs = zero_costs()) {
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++) block[16 * y + x] = *cur.at(0, bx + x, by + y);
    s.block = block;
    for (int k = 0; k < 4; k++) s.ref[k] = ref.at(k, bx, by);
    s.stride = ref.stride();
    s.cost_x = s.cost_y = costs;
  }
};

// Smooth texture: SAD grows steadily with the distance from a match.
int smooth(int x, int y) {
  return int(128 + 60 * std::sin(x * 0.11) * std::cos(y * 0.07) + 40 * std::sin((x + 2 * y) * 0.05));
}

// Rows differ a lot, columns little: a column through a vector finds the
// right row, a row through that the exact match.
int stripes(int x, int y) { return int(128 + 80 * std::sin(0.13 * y) + x / 4); }
int stripes_moved(int x, int y) { return stripes(x - 4, y + 6); }
const MotionVector kStripesMatch(-2, 3);

TEST(LookaheadSearch, QuarterSamplePredictionLiesOnTheRamp) {
  // On a ramp every prediction is the ramp at the vector's position: 12 per
  // lowres sample (3 per quarter) along the ramp, so a wrong plane or a
  // missing one-sample shift is off by at least 3.
  for (int vertical = 0; vertical < 2; vertical++) {
    const LowresPicture pic(32, 32, [&](int x, int y) { return 6 * (vertical ? y : x); });
    for (int qy = -6; qy <= 6; qy++)
      for (int qx = -6; qx <= 6; qx++) {
        Search search(pic, pic, 4, 4);
        alignas(16) uint8_t buffer[8 * 16];
        int32_t stride;
        const MotionVector v(qx, qy);
        const uint8_t *pred = lowres_ref_pred(search.s, buffer, v, stride);
        const double along = vertical ? 4 + qy / 4.0 : 4 + qx / 4.0;
        const double expected = 12 * along + 3;  // lowres sample 0 averages source samples 0 and 1
        EXPECT_NEAR(pred[0], expected, 1.0) << qx << "," << qy << (vertical ? " vertical" : " horizontal");
        // The cost is the SAD against that same prediction.
        std::copy(pred, pred + 8, search.block);
        for (int r = 1; r < 8; r++) std::copy(pred + r * stride, pred + r * stride + 8, search.block + 16 * r);
        EXPECT_EQ(lowres_ref_cost(search.s, v), 0) << qx << "," << qy;
      }
  }
}

TEST(LookaheadSearch, WholeSampleSearchesFindTheDisplacement) {
  const MotionVector lo(-12, -12), hi(12, 12);
  struct Case {
    int dx, dy;  // the current picture shows the reference moved by (-dx, -dy) lowres samples
  };
  // A round hill over the block: the SAD falls all the way to the match.
  auto hill = [](int x, int y) { return int(40 + 180 * std::exp(-((x - 40) * (x - 40) + (y - 40) * (y - 40)) / 300.0)); };
  for (const Case c : {Case{1, 0}, Case{0, -1}, Case{3, -2}, Case{-4, 2}}) {
    const LowresPicture ref(96, 96, hill);
    const LowresPicture cur(96, 96, [&](int x, int y) { return hill(x + 2 * c.dx, y + 2 * c.dy); });
    for (int method = 0; method < 2; method++) {
      Search search(cur, ref, 16, 16);
      MotionVector mv(0, 0);
      const int32_t start = search.s.whole_cost(mv);
      const int32_t cost = method ? lowres_search_hex(search.s, mv, start, 16, lo, hi)
                                  : lowres_search_diamond(search.s, mv, start, 16, lo, hi);
      EXPECT_EQ(mv, MotionVector(c.dx, c.dy)) << (method ? "hexagon " : "diamond ") << c.dx << "," << c.dy;
      EXPECT_EQ(cost, 0);
    }
  }
}

TEST(LookaheadSearch, StartThatCannotBeBeatenIsKept) {
  // Every position costs the same on a flat reference: the start wins its
  // ties, so both searches stop after their first scoring.
  const LowresPicture flat(48, 48, [](int, int) { return 90; });
  const LowresPicture textured(48, 48, smooth);
  for (int method = 0; method < 2; method++) {
    Search search(textured, flat, 8, 8);
    MotionVector mv(1, -1);
    const int32_t start = search.s.whole_cost(mv);
    const int32_t cost = method ? lowres_search_hex(search.s, mv, start, 16, MotionVector(-8, -8), MotionVector(8, 8))
                                : lowres_search_diamond(search.s, mv, start, 16, MotionVector(-8, -8), MotionVector(8, 8));
    EXPECT_EQ(mv, MotionVector(1, -1)) << method;
    EXPECT_EQ(cost, start) << method;
  }
}

TEST(LookaheadSearch, CrossSearchStopsAfterAGoodColumn) {
  // The column through the start finds the right row with a small cost.
  const LowresPicture ref(96, 96, stripes);
  const LowresPicture cur(96, 96, stripes_moved);
  struct Case {
    bool skip;
    int32_t threshold;
    MotionVector expected;
  };
  const Case cases[] = {
      {false, 1000, kStripesMatch},  // column, then row
      {true, 100, {0, 3}},           // the column's cost is under the threshold: no row
      {true, 10, kStripesMatch},     // not under it
  };
  for (const Case &c : cases) {
    Search search(cur, ref, 24, 24);
    MotionVector mv(0, 0);
    const CrossSearch cross{24, 24, 48, 48, 8, 1, false, c.skip, c.threshold};
    lowres_search_cross(search.s, cross, mv, search.s.whole_cost(mv));
    EXPECT_EQ(mv, c.expected) << c.skip << " " << c.threshold;
  }
}

// Vector costs near the top of their 16-bit range lift every position far
// above any SAD: each line's best still wins, and the search answers its
// own cost.
TEST(LookaheadSearch, CrossSearchFindsTheMatchAmongDearVectors) {
  const LowresPicture ref(96, 96, stripes);
  const LowresPicture cur(96, 96, stripes_moved);
  static const std::vector<uint16_t> dear(8193, 60000);
  Search search(cur, ref, 24, 24, dear.data() + 4096);
  MotionVector mv(0, 0);
  const CrossSearch cross{24, 24, 48, 48, 8, 1, false, false, 0};
  const int32_t cost = lowres_search_cross(search.s, cross, mv, search.s.whole_cost(mv));
  EXPECT_EQ(mv, kStripesMatch);
  EXPECT_EQ(cost, search.s.whole_cost(mv));
}

TEST(LookaheadSearch, SubSampleRefinementFindsHalfSampleMoves) {
  // One source sample is half a lowres sample: the block of the moved
  // picture is exactly a half-sample plane of the reference.
  struct Case {
    int sx, sy;
    MotionVector expected;  // quarter samples
  };
  for (const Case c : {Case{1, 0, {2, 0}}, Case{0, 1, {0, 2}}, Case{-1, 0, {-2, 0}}}) {
    const LowresPicture ref(96, 96, smooth);
    const LowresPicture cur(96, 96, [&](int x, int y) { return smooth(x + c.sx, y + c.sy); });
    Search search(cur, ref, 16, 16);
    MotionVector mv(0, 0);
    const int32_t cost = lowres_refine_subpel(search.s, mv, search.s.whole_cost(mv), MotionVector(-40, -40),
                                              MotionVector(40, 40));
    EXPECT_EQ(mv, c.expected) << c.sx << "," << c.sy;
    EXPECT_EQ(cost, 0);
  }
}

}  // namespace
}  // namespace oriel_ns
