#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "encoder/lookahead_aq.h"
#include "encoder/lookahead_cost.h"
#include "encoder/lookahead_mbtree.h"
#include "lookahead_test_support.h"

namespace oriel_ns {
namespace {

TEST(LookaheadAq, WeightAndLog2) {
  struct WeightCase {
    float offset;
    uint16_t weight;
  };
  for (const WeightCase c : {WeightCase{0, 256}, WeightCase{6, 128}, WeightCase{-6, 512}, WeightCase{12, 64},
                             WeightCase{-49, 0xffff}, WeightCase{49, 0}})
    EXPECT_EQ(aq_weight(c.offset), c.weight) << c.offset;
  struct LogCase {
    uint32_t x;
    float log2;
  };
  for (const LogCase c : {LogCase{1, 0}, LogCase{2, 1}, LogCase{3, 1.58496f}, LogCase{1024, 10},
                          LogCase{0xffffffffu, 31.99435f}})
    EXPECT_NEAR(aq_log2(c.x), c.log2, 1e-4) << c.x;
}

// The fraction tables hold what their comment says, entry by entry through
// the functions that read them: (2^(j / 64) - 1) x 256 rounded (the weight
// of an offset a quarter step past j / 64 of a doubling, 256 plus the entry)
// and log2(1 + i / 128) to five decimals (aq_log2(128 + i), 7 plus the entry).
TEST(LookaheadAq, FractionTablesFollowTheirFormulas) {
  for (int j = 0; j < 64; j++) {
    const float offset = static_cast<float>(-(j + 0.25) * 6 / 64);
    const long entry = std::lround((std::exp2(j / 64.0) - 1) * 256);
    EXPECT_EQ(aq_weight(offset), 256 + entry) << "exp2 entry " << j;
  }
  for (int i = 0; i < 128; i++) {
    char decimals[16];
    std::snprintf(decimals, sizeof decimals, "%.5f", std::log2(1 + i / 128.0));
    const float entry = static_cast<float>(std::strtod(decimals, nullptr));
    EXPECT_EQ(aq_log2(128 + i), entry + 7.0f) << "log2 entry " << i;
  }
}

// The left half of the picture flat, the right half detailed.
void half_flat(LookaheadHarness &h) {
  const int32_t w = h.param->width;
  for (size_t i = 0; i < h.luma.size(); i++) {
    const int32_t x = int32_t(i % w);
    h.luma[i] = x < w / 2 ? 100 : uint8_t((i * 7919) % 251);
  }
}

TEST(LookaheadAq, FlatMacroblocksGetTheLowerQp) {
  struct Case {
    int32_t mode;
    float strength;
  };
  for (const Case c : {Case{1, 1.0f}, Case{2, 1.0f}, Case{3, 1.0f}, Case{5, 1.0f}, Case{1, 0.0f}}) {
    LookaheadSettings s;
    s.width = 128;
    s.height = 64;
    LookaheadHarness h(s);
    h.param->aq_mode = c.mode;
    h.param->aq_strength = c.strength;
    h.param->aqcost_thres = 1000;
    half_flat(h);
    h.push(0, 0);
    const ComLowres *lr = h.pull()->lowres;
    const int32_t w = lr->mb_width;
    for (int32_t y = 0; y < lr->mb_height; y++) {
      const float flat = lr->qp_offset_aq[y * w], busy = lr->qp_offset_aq[y * w + w - 1];
      if (c.strength == 0) {
        EXPECT_EQ(flat, 0.0f);
        EXPECT_EQ(busy, 0.0f);
      } else {
        EXPECT_LT(flat, busy) << "mode " << c.mode;
      }
      if (c.mode == 5) {
        EXPECT_LE(busy, 0.0f) << "mode 5 never raises the QP";
      }
      for (int32_t x = 0; x < w; x++) {
        const int32_t i = y * w + x;
        EXPECT_EQ(lr->inv_qscale[i], aq_weight(lr->qp_offset_aq[i])) << c.mode << " " << i;
        EXPECT_EQ(lr->qp_offset[i], lr->qp_offset_aq[i]);  // no tree
      }
      if (c.strength != 0) {
        EXPECT_EQ(lr->ac_energy[y * w], 0);
      }
      if (c.mode == 1 && c.strength != 0) {
        EXPECT_NEAR(flat, -1.0397f * 14.427f, 1e-3);  // log2 of no energy is 0
      }
    }
    EXPECT_DOUBLE_EQ(lr->flat_fraction, c.strength == 0 ? 0.0 : 0.5) << c.mode;
  }
}

TEST(LookaheadAq, SpreadModesAgainstTheirFormula) {
  // Eight macroblocks, each of alternating columns of 0 and v with flat
  // chroma: S = 128 v and Q = 128 v^2, so the energy is Q - S^2 / 256 = 64 v^2.
  const int values[8] = {0, 1, 2, 4, 8, 16, 32, 64};
  double a[8], sum = 0, sum_sq = 0;
  for (int i = 0; i < 8; i++) {
    a[i] = std::pow(64.0 * values[i] * values[i] + 1, 0.125);
    sum += a[i];
    sum_sq += a[i] * a[i];
  }
  const double avg = sum / 8, base = avg - 0.5 * (sum_sq / 8 - 14) / avg;
  for (const int mode : {2, 3}) {
    const double s = 0.8;
    LookaheadSettings settings;
    settings.width = 128;
    settings.height = 16;
    LookaheadHarness h(settings);
    h.param->aq_mode = mode;
    h.param->aq_strength = float(s);
    for (size_t i = 0; i < h.luma.size(); i++) {
      const int x = int(i % 128);
      h.luma[i] = uint8_t(x % 2 ? values[x / 16] : 0);
    }
    h.push(0, 0);
    const ComLowres *lr = h.pull()->lowres;
    for (int i = 0; i < 8; i++) {
      EXPECT_EQ(lr->ac_energy[i], 64 * values[i] * values[i]) << i;
      double o = s * avg * (a[i] - base);
      if (mode == 3) o += s * (1 - 14 / (a[i] * a[i]));
      EXPECT_NEAR(lr->qp_offset_aq[i], o, 1e-4) << "mode " << mode << " macroblock " << i;
    }
  }
}

// The energy of every macroblock from its samples, sum of squares less the
// squared sum over the block size per plane, partial macroblocks completed
// by repeating their last visible column and row: read in place from the
// caller's planes, from the frame's copy, and through copies when the two
// chroma planes come with different strides.
TEST(LookaheadAq, EnergyOfEveryMacroblock) {
  const int32_t w = 40, h = 24;  // a partial column (8 wide) and row (8 high) of macroblocks
  for (const int32_t copy : {0, 1}) {
    for (const int32_t v_padding : {0, 12}) {
      LookaheadSettings s;
      s.width = w;
      s.height = h;
      s.copy_input = copy;
      LookaheadHarness harness(s);
      harness.param->aq_mode = 1;
      harness.param->aq_strength = 1.0f;
      const int32_t strides[3] = {w, w / 2, w / 2 + v_padding};
      const int32_t widths[3] = {w, w / 2, w / 2}, heights[3] = {h, h / 2, h / 2};
      std::vector<uint8_t> planes[3];
      std::mt19937 rng(uint32_t(copy * 2 + (v_padding > 0)));
      for (int c = 0; c < 3; c++) {
        planes[c].resize(size_t(strides[c] * heights[c]));
        for (uint8_t &v : planes[c]) v = uint8_t(rng());
      }
      EncPicture picture{};
      for (int c = 0; c < 3; c++) {
        picture.plane[c] = planes[c].data();
        picture.stride[c] = strides[c];
      }
      lookahead_push(harness.la.get(), &picture);
      const ComLowres *lr = harness.pull()->lowres;
      ASSERT_EQ(lr->mb_width, 3);
      ASSERT_EQ(lr->mb_height, 2);
      for (int32_t my = 0; my < 2; my++) {
        for (int32_t mx = 0; mx < 3; mx++) {
          uint32_t expected = 0;
          for (int c = 0; c < 3; c++) {
            const int32_t size = c ? 8 : 16;
            uint32_t sum = 0, squares = 0;
            for (int32_t y = 0; y < size; y++)
              for (int32_t x = 0; x < size; x++) {
                const int32_t sx = std::min(size * mx + x, widths[c] - 1);
                const int32_t sy = std::min(size * my + y, heights[c] - 1);
                const uint32_t v = planes[c][size_t(sy * strides[c] + sx)];
                sum += v;
                squares += v * v;
              }
            expected += squares - ((sum * sum) >> (c ? 6 : 8));
          }
          EXPECT_EQ(uint32_t(lr->ac_energy[my * 3 + mx]), expected)
              << "macroblock " << mx << "," << my << " copy " << copy << " V padding " << v_padding;
        }
      }
    }
  }
}

// Frame b of two lowres frames drawing on frame p0, with hand-set costs.
struct TreePair {
  LookaheadHarness h;
  ComLowres *p0, *b;
  explicit TreePair(const LookaheadSettings &s) : h(s) {
    p0 = lowres_frame_create(h.geometry.get());
    b = lowres_frame_create(h.geometry.get());
    for (ComLowres *f : {p0, b})
      for (int32_t i = 0; i < f->mb_count; i++) {
        f->inv_qscale[i] = 256;
        f->intra_cost[i] = 1000;
        f->mb_costs[1][0][i] = 1000;  // intra: nothing drawn
      }
  }
  ~TreePair() {
    lowres_frame_destroy(p0);
    lowres_frame_destroy(b);
  }
  void inter(int32_t i, int32_t cost, MotionVector mv) {
    b->mb_costs[1][0][i] = uint16_t(cost | 1 << 14);
    b->mvs[0][i] = mv;
  }
};

TEST(LookaheadMbtree, PropagationFollowsTheMotion) {
  LookaheadSettings s;
  s.width = 64;
  s.height = 48;  // 4 x 3 macroblocks
  TreePair t(s);
  // Drawn amount of a macroblock: (propagated in + intra x weight / 512) x
  // (intra - inter) / intra = (0 + 500) x share of intra saved.
  t.inter(0, 0, MotionVector(0, 0));     // all of it, to the same macroblock
  t.inter(1, 500, MotionVector(0, 0));   // half
  t.inter(2, 1000, MotionVector(0, 0));  // inter not below intra: nothing
  t.inter(5, 0, MotionVector(16, 16));   // half a macroblock right and down: a quarter to each of four
  t.inter(11, 0, MotionVector(32, 0));   // one macroblock right of the last column: out of the picture
  t.b->propagate[6] = 32767;
  t.inter(6, 0, MotionVector(-32, -32));  // onto macroblock 1, saturating
  mbtree_propagate_frame(t.h.la.get(), t.p0, t.b);
  const uint16_t expected[12] = {500, 32767, 0, 0, 0, 125, 125, 0, 0, 125, 125, 0};
  for (int32_t i = 0; i < 12; i++) EXPECT_EQ(t.p0->propagate[i], expected[i]) << i;

  // The tree lowers the QP by 5 (1 - qcompress) log2((own + drawn) / own).
  t.h.param->cfg->QCompress = 0.6f;
  mbtree_finish(t.h.la.get(), t.p0);
  EXPECT_NEAR(t.p0->qp_offset[0], -2.0f * std::log2((1000 + 1000.0f) / 1000), 1e-3);
  EXPECT_NEAR(t.p0->qp_offset[2], 0.0f, 1e-6);
  EXPECT_LT(t.p0->qp_offset[1], t.p0->qp_offset[0]);
}

TEST(LookaheadMbtree, SharesFollowTheFractionAndEachPassStartsAfresh) {
  // Macroblock (1, 1) of frame b moves by (4, 12) lowres quarter samples
  // with inter cost 0: its amount (1000 x 256 / 512) x 1000 / 1000 + 0.5 =
  // 500 goes to the four macroblocks it overlaps in the proportions
  // (32 - 4)(32 - 12), 4 (32 - 12), (32 - 4) 12 and 4 x 12 of 1024.
  LookaheadSettings s;
  s.width = 64;
  s.height = 48;
  s.mbtree = 1;
  s.mbtree_length = 2;
  TreePair t(s);
  ComLowres *start = lowres_frame_create(t.h.geometry.get());
  t.inter(5, 0, MotionVector(4, 12));
  for (ComLowres *f : {start, t.p0, t.b}) f->totals[1][0] = f->totals_aq[1][0] = 0;  // estimated already
  start->frame_index = 0;
  t.h.la->last_idr_index = 0;
  ComLowres *list[4] = {start, t.p0, t.b, nullptr};
  uint16_t expected[12] = {};
  expected[5] = (560 * 500 + 512) >> 10;
  expected[6] = (80 * 500 + 512) >> 10;
  expected[9] = (336 * 500 + 512) >> 10;
  expected[10] = (48 * 500 + 512) >> 10;
  CostEstimateGroup costs(t.h.la.get(), list);
  for (int pass = 0; pass < 2; pass++) {
    lookahead_mbtree(t.h.la.get(), list, 0, 0, costs);
    for (int32_t i = 0; i < 12; i++) EXPECT_EQ(t.p0->propagate[i], expected[i]) << "pass " << pass << " macroblock " << i;
  }
  lowres_frame_destroy(start);
}

}  // namespace
}  // namespace oriel_ns
