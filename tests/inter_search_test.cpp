// Motion-vector prediction against the standard's rules, and the motion
// search on a picture whose source is a reference shifted by a known
// amount, built with the standard's sample interpolation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/dsp.h"
#include "mv_cost.h"
#include "frame.h"
#include "geometry.h"
#include "inter_context.h"
#include "inter_encode.h"
#include "inter_rd.h"
#include "inter_search.h"
#include "inter_skip.h"
#include "mb_context.h"
#include "me_qpel.h"
#include "me_search.h"
#include "me_subpel.h"
#include "param_sets.h"
#include "planes.h"
#include "reflist.h"
#include "slice.h"
#include "tool_config.h"

namespace oriel_ns {
namespace {

// The standard's prediction of a partition from its neighbours A (left), B
// (above), C (above right, or D above left when C is missing); a missing
// neighbour has no vector and reference -1, like an intra one.
struct Neighbour {
  bool available;
  int ref;
  MotionVector mv;
};

MotionVector standard_prediction(Neighbour a, Neighbour b, Neighbour c, Neighbour d, int ref, int shape, bool first) {
  if (!c.available) c = d;
  for (Neighbour *n : {&a, &b, &c})
    if (!n->available) *n = {false, -1, MotionVector(0, 0)};
  if (!b.available && !c.available && a.available) b = c = a;
  // shape: 0 16x16, 1 16x8, 2 8x16.
  if (shape == 1 && first && b.ref == ref) return b.mv;
  if (shape == 1 && !first && a.ref == ref) return a.mv;
  if (shape == 2 && first && a.ref == ref) return a.mv;
  if (shape == 2 && !first && c.ref == ref) return c.mv;
  const int matches = (a.ref == ref) + (b.ref == ref) + (c.ref == ref);
  if (matches == 1) return a.ref == ref ? a.mv : b.ref == ref ? b.mv : c.mv;
  auto med = [](int x, int y, int z) { return x + y + z - std::min({x, y, z}) - std::max({x, y, z}); };
  return MotionVector(med(a.mv.x, b.mv.x, c.mv.x), med(a.mv.y, b.mv.y, c.mv.y));
}

TEST(InterPrediction, MedianAndDirectionalRulesFollowTheStandard) {
  std::mt19937 rng(7);
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  auto random_mv = [&] { return MotionVector(pick(41) - 20, pick(41) - 20); };
  struct Partition {
    int shape, block, width4;
    bool first;
  };
  const Partition partitions[] = {{0, 9, 4, true}, {1, 9, 4, true}, {1, 25, 4, false}, {2, 9, 2, true}, {2, 11, 2, false}};
  for (int trial = 0; trial < 4000; trial++) {
    MbCache cache{};
    for (int list = 0; list < 2; list++)
      for (int row = 0; row < 5; row++) cache.ref_cache[list][grid8(row, 5)] = kRefAbsent;
    // Neighbour macroblocks: absent, intra (-1) or references 0..2, one
    // vector per 4x4 block on the edges.
    const int avail[4] = {pick(4) != 0, pick(4) != 0, pick(4) != 0, pick(4) != 0};  // left, top, top-right, top-left
    auto fill = [&](int cell, bool present) {
      cache.ref_cache[0][cell] = present ? int8_t(pick(4) - 1) : kRefAbsent;
      cache.mv_cache[0][cell] = present && cache.ref_cache[0][cell] >= 0 ? random_mv() : MotionVector(0, 0);
    };
    for (int row = 1; row <= 4; row++) fill(grid8(row, 0), avail[0]);
    for (int col = 1; col <= 4; col++) fill(grid8(0, col), avail[1]);
    fill(grid8(0, 5), avail[2]);
    fill(grid8(0, 0), avail[3]);
    const Partition &p = partitions[pick(5)];
    cache.partition = p.shape == 0 ? kPart16x16 : p.shape == 1 ? kPart16x8 : kPart8x16;
    // The first partition of a pair is decided before the second.
    const int first_ref = pick(3);
    const MotionVector first_mv = random_mv();
    for (int row = 1; row <= 4; row++)
      for (int col = 1; col <= 4; col++) {
        cache.ref_cache[0][grid8(row, col)] = int8_t(first_ref);
        cache.mv_cache[0][grid8(row, col)] = first_mv;
      }
    const int ref = p.first ? first_ref : pick(3);
    cache.ref_cache[0][p.block] = int8_t(ref);

    auto at = [&](int cell) {
      return Neighbour{cache.ref_cache[0][cell] != kRefAbsent, cache.ref_cache[0][cell], cache.mv_cache[0][cell]};
    };
    const Neighbour a = at(p.block - 1), b = at(p.block - 8), c = at(p.block - 8 + p.width4), d = at(p.block - 9);
    const MotionVector want = standard_prediction(a, b, c, d, ref, p.shape, p.first);
    const MotionVector got = predict_mv_median(&cache, p.block, p.width4, false);
    ASSERT_EQ(got, want) << "trial " << trial << " shape " << p.shape << " block " << p.block;
  }
}

// Luma sample at quarter-sample position (xq, yq) of a picture, by the
// standard's 6-tap and averaging rules, edges repeated.
struct Picture {
  int width, height;
  std::vector<uint8_t> samples;
  int at(int x, int y) const {
    return samples[size_t(std::clamp(y, 0, height - 1)) * width + size_t(std::clamp(x, 0, width - 1))];
  }
};

int tap(int e, int f, int g, int h, int i, int j) { return e - 5 * f + 20 * g + 20 * h - 5 * i + j; }
int clip1(int v) { return std::clamp(v, 0, 255); }

int interpolate(const Picture &p, int xq, int yq) {
  const int x = xq >> 2, y = yq >> 2, fx = xq & 3, fy = yq & 3;
  auto b1 = [&](int xx, int yy) { return tap(p.at(xx - 2, yy), p.at(xx - 1, yy), p.at(xx, yy), p.at(xx + 1, yy), p.at(xx + 2, yy), p.at(xx + 3, yy)); };
  auto h1 = [&](int xx, int yy) { return tap(p.at(xx, yy - 2), p.at(xx, yy - 1), p.at(xx, yy), p.at(xx, yy + 1), p.at(xx, yy + 2), p.at(xx, yy + 3)); };
  const int G = p.at(x, y), H = p.at(x + 1, y), M = p.at(x, y + 1);
  const int b = clip1((b1(x, y) + 16) >> 5), h = clip1((h1(x, y) + 16) >> 5);
  const int s = clip1((b1(x, y + 1) + 16) >> 5), m = clip1((h1(x + 1, y) + 16) >> 5);
  const int j = clip1((tap(b1(x, y - 2), b1(x, y - 1), b1(x, y), b1(x, y + 1), b1(x, y + 2), b1(x, y + 3)) + 512) >> 10);
  auto avg = [](int u, int v) { return (u + v + 1) >> 1; };
  const int table[4][4] = {
      {G, avg(G, b), b, avg(H, b)},
      {avg(G, h), avg(b, h), avg(b, j), avg(b, m)},
      {h, avg(h, j), j, avg(j, m)},
      {avg(M, h), avg(h, s), avg(j, s), avg(m, s)},
  };
  return table[fy][fx];
}

// One inter context over a 64x64 picture whose references are `picture`
// (more references start as copies of it), chroma flat.
struct SearchBench {
  oriel_param *param = oriel_param_alloc();
  std::unique_ptr<EncSizeAndPos> geometry;
  PartitionTree tree;
  PicParamSet pps{};
  SliceContext slice{};
  RefLists lists{};
  InputFrame input{};
  ComFdec *recon = nullptr;
  ComFdec *ref = nullptr;  // the first
  MvCostTable costs{};
  std::vector<uint16_t> zero_costs = std::vector<uint16_t>(8193, 0);
  EncMb mb{};

  explicit SearchBench(const Picture &picture, int refs = 1) {
    oriel_param_default(param);
    param->width = param->height = 64;
    param->cfg->MvRange = 512;
    param->cfg->Ref = refs;
    dsp_table_build_once(param);
    geometry = std::make_unique<EncSizeAndPos>(64, 64, 32, 32);
    partition_tree_build(&tree);
    partition_tree_build_special(&tree);
    for (int q = 0; q < MvCostTable::kRows; q++) costs.mv_row[q] = zero_costs.data() + 4096;
    mb_ctx_create(&mb, param, &tree, geometry.get(), &pps, &costs);
    recon = recon_frame_create(param, geometry.get());
    // As a frame start sets it for a picture without lowres vectors.
    recon->ref_rows_ahead = frame_row_delay(*param);
    for (int r = 0; r < refs; r++) {
      lists.list[0][r] = recon_frame_create(param, geometry.get());
      set_reference(r, picture);
    }
    ref = lists.list[0][0];
    lists.count[0] = refs;
    slice.slice_type = kSliceP;
    slice.num_ref_idx_l0_active = refs;
    inter_frame_start(mb.inter, &input, recon, &slice, &lists);
  }
  ~SearchBench() {
    mb_ctx_destroy(&mb);
    recon_frame_destroy(recon);
    for (int r = 0; r < lists.count[0]; r++) recon_frame_destroy(lists.list[0][r]);
    oriel_param_free(param);
  }
  void set_reference(int r, const Picture &picture) {
    ComFdec *f = lists.list[0][r];
    for (int y = 0; y < 64; y++)
      std::copy_n(&picture.samples[size_t(y) * 64], 64, f->luma->origin + y * f->luma->stride);
    for (int p = 1; p < 3; p++)
      for (int y = 0; y < 32; y++) std::fill_n(f->plane[p]->origin + y * f->plane[p]->stride, 32, uint8_t{128});
    for (EncPlaneBase *plane : f->plane) plane_expand_border(plane);
    recon_interpolate_hpel(f, &g_dsp);
    f->hpel_valid = 1;
  }

  // Searches macroblock (1, 1), whose source is the reference shifted by
  // (dx, dy) quarter samples.
  MotionVector search(const Picture &picture, int dx, int dy) { return search_block(picture, dx, dy).mv; }
  MeBlock search_block(const Picture &picture, int dx, int dy) {
    EncInter *ctx = mb.inter;
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 16; x++) mb.fenc[0][16 * y + x] = uint8_t(interpolate(picture, 4 * (16 + x) + dx, 4 * (16 + y) + dy));
    std::fill_n(mb.fenc[1], 128, 128);
    ctx->mb_started = ctx->mb_setup = ctx->row_limits_valid = false;
    inter_mb_start(ctx, 1, 1, InterMbInputs{20, 20, 1, 1, nullptr, 1, 1, 256, 0});
    MeBlock blk;
    inter_me_block_16x16(ctx, &blk, 0, MotionVector(0, 0));
    me_search(ctx, &blk, nullptr, 0, false);
    return blk;
  }
};

// Mirrored, its slopes run the other way, so that other half-sample pairs
// come out cheapest.
Picture textured_picture(bool mirrored = false) {
  Picture p{64, 64, std::vector<uint8_t>(64 * 64)};
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++) {
      const int v = mirrored ? 63 - y : y;
      p.samples[size_t(y) * 64 + x] =
          uint8_t(std::lround(128 + 50 * std::sin(0.45 * x + 0.2 * v) + 40 * std::cos(0.37 * v - 0.15 * x)));
    }
  return p;
}

TEST(InterSearch, FindsKnownIntegerAndQuarterSampleShifts) {
  // Hexagon, multi-hexagon and small diamond; shifts in every direction, and
  // a quarter sample off whole ones in both components, where the fast
  // refinement's half-sample step stays and one quadrant's quarter samples
  // decide: two quadrants on each picture. (The mirrored picture repeats
  // itself within the multi-hexagon's reach of the longer shifts.)
  const std::vector<MotionVector> longer = {{0, 0}, {12, -8}, {-4, 4}, {5, -3}, {-10, 7},
                                            {2, 2}, {-1, 6},  {7, 1},  {-12, 8}};
  const std::vector<MotionVector> quadrants = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}, {5, 5}, {-3, -3}};
  for (const bool mirrored : {false, true}) {
    const Picture picture = textured_picture(mirrored);
    std::vector<MotionVector> shifts = quadrants;
    if (!mirrored) shifts.insert(shifts.end(), longer.begin(), longer.end());
    for (int method : {1, 2, 3}) {
      SearchBench bench(picture);
      bench.param->cfg->MeMethod = method;
      bench.param->cfg->QpelRound = 2;  // every tune's
      for (int fast_qpel : {0, 1}) {
        bench.param->cfg->FastQpel = fast_qpel;
        for (const MotionVector s : shifts)
          EXPECT_EQ(bench.search(picture, s.x, s.y), s) << (mirrored ? "mirrored, " : "") << "method " << method
                                                        << " fast qpel " << fast_qpel << " shift " << s.x << "," << s.y;
      }
    }
  }
}

// Half the sum of the absolute 4x4 Hadamard coefficients of a - b over a
// 16x16 block, both at stride 16.
int satd_16x16_reference(const uint8_t *a, const uint8_t *b) {
  static constexpr int kH[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};
  int sum = 0;
  for (int by = 0; by < 16; by += 4)
    for (int bx = 0; bx < 16; bx += 4)
      for (int u = 0; u < 4; u++)
        for (int v = 0; v < 4; v++) {
          int t = 0;
          for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++) t += kH[u][y] * (a[16 * (by + y) + bx + x] - b[16 * (by + y) + bx + x]) * kH[v][x];
          sum += std::abs(t);
        }
  return sum / 2;
}

// The sub-pel measures a macroblock keeps for its smaller partitions never
// reach a later one: macroblocks searched one after another at the same
// place against the same reference, some sources a quarter sample from an
// earlier one, each end on their own shift with the SATD of their own source
// (chroma and vector costs are zero here). In the second pass the macroblock
// stamp wraps around after the second search, so that the fourth search
// runs at the stamp the first one had.
TEST(InterSearch, MacroblocksSearchedInTurnMeasureTheirOwnSource) {
  const Picture picture = textured_picture();
  const MotionVector shifts[] = {{1, 1}, {5, -3}, {-4, 4}, {1, 2}, {2, 2}, {5, -2}, {-3, 4}};
  for (bool wrap : {false, true}) {
    SearchBench bench(picture);
    bench.param->cfg->QpelRound = 2;
    for (EncPlaneBase *plane : {bench.ref->plane[1], bench.ref->plane[2]}) {
      for (int y = 0; y < 32; y++) std::fill_n(plane->origin + y * plane->stride, 32, 128);
      plane_expand_border(plane);
    }
    SubpelMemo &memo = bench.mb.inter->subpel_memo;
    for (size_t i = 0; i < std::size(shifts); i++) {
      const MotionVector s = shifts[i];
      if (wrap && i == 1) memo.stamp = UINT32_MAX - 1;
      const MeBlock got = bench.search_block(picture, s.x, s.y);
      EXPECT_EQ(got.mv, s) << "wrap " << wrap << " shift " << s.x << "," << s.y;
      uint8_t pred[256];
      for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) pred[16 * y + x] = uint8_t(interpolate(picture, 4 * (16 + x) + got.mv.x, 4 * (16 + y) + got.mv.y));
      EXPECT_EQ(got.cost, satd_16x16_reference(bench.mb.fenc[0], pred)) << "wrap " << wrap << " shift " << s.x << "," << s.y;
    }
  }
}

// A partition refined inside a macroblock whose 16x16 search measured the
// same vectors reuses those measures: each size at each of its places ends
// on the vector and cost it gets with nothing kept. The luma source is
// another picture than the reference and the reference's chroma is
// textured, so that every 4x4 block's luma and chroma measure counts.
TEST(InterSearch, PartitionsReusingTheMacroblocksMeasuresCostWhatTheyMeasureAlone) {
  const Picture reference = textured_picture();
  const Picture source = textured_picture(true);
  SearchBench bench(reference);
  for (EncPlaneBase *plane : {bench.ref->plane[1], bench.ref->plane[2]}) {
    for (int y = 0; y < 32; y++)
      for (int x = 0; x < 32; x++) plane->origin[y * plane->stride + x] = uint8_t((37 * x + 11 * y + x * y) & 255);
    plane_expand_border(plane);
  }
  EncInter *ctx = bench.mb.inter;
  for (int k = PIXEL_16x16; k <= PIXEL_4x4; k++)
    for (int y = 0; y < 16; y += kBlockHeight[k])
      for (int x = 0; x < 16; x += kBlockWidth[k]) {
        const MotionVector v = bench.search_block(source, 3, -2).mv;
        MeBlock refined[2];
        for (int fresh = 0; fresh < 2; fresh++) {
          if (fresh) ctx->subpel_memo.next_macroblock();
          MeBlock &blk = refined[fresh];
          inter_me_block(ctx, &blk, k, x, y, 0, MotionVector(0, 0));
          blk.mv = v;
          const QpelSources at_v = qpel_sources(blk.ref_planes, ctx->luma_stride, v);
          blk.cost = g_dsp.sad_avg[k](blk.fenc, 16, at_v.first, ctx->luma_stride, at_v.second, ctx->luma_stride);
          subpel_refine_full(ctx, &blk);
        }
        const std::string where = "size " + std::to_string(k) + " at " + std::to_string(x) + "," + std::to_string(y);
        EXPECT_GT(refined[1].cost, 0) << where;
        EXPECT_EQ(refined[0].mv, refined[1].mv) << where;
        EXPECT_EQ(refined[0].cost, refined[1].cost) << where;
      }
}

// The reference searched decides whether sub-sample positions exist: one
// whose half-pel planes are not marked valid gives full-sample vectors
// only, even where its planes would match a sub-sample shift exactly.
TEST(InterSearch, ReferenceWithoutHalfPelPlanesGivesFullSampleVectors) {
  const Picture picture = textured_picture();
  SearchBench bench(picture);
  bench.ref->hpel_valid = 0;
  const MotionVector v = bench.search(picture, 6, -2);
  EXPECT_EQ(v.x & 3, 0);
  EXPECT_EQ(v.y & 3, 0);
}


// The 16x16 search of macroblock (1, 1) over three references, priced
// without vector costs, at QP 26 (lambda 5): index j costs lambda x its
// Exp-Golomb length 2 floor(log2(j + 1)) + 1, that is 5, 15, 15. The source
// is the picture with some samples one higher, one in each of a few 4x4
// blocks; reference 1 holds exactly that, reference 0 the picture, so that
// each raised sample costs reference 0 a SATD of 8; reference 2, inverted,
// never fits.
TEST(InterSearch, ReferenceIndexCostsItsCodeLength) {
  struct Case {
    int raised, ref, cost;
  };
  const Case cases[] = {{0, 0, 0 + 5}, {1, 0, 8 + 5}, {2, 1, 0 + 15}, {3, 1, 0 + 15}};
  const Picture picture = textured_picture();
  for (const Case &c : cases) {
    SearchBench bench(picture, 3);
    MvCostTable table{};
    mv_cost_tables_init(&table, bench.param);
    std::copy_n(&table.ref_cost[0][0][0], sizeof table.ref_cost / sizeof(uint16_t), &bench.costs.ref_cost[0][0][0]);
    mv_cost_tables_free(&table);
    Picture source = picture, inverted = picture;
    for (uint8_t &v : inverted.samples) v = uint8_t(255 - v);
    for (int k = 0; k < c.raised; k++) source.samples[size_t(16 + 5 + 4 * k) * 64 + 16 + 6 + 4 * k]++;
    bench.set_reference(1, source);
    bench.set_reference(2, inverted);
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 16; x++) bench.mb.fenc[0][16 * y + x] = source.samples[size_t(16 + y) * 64 + 16 + x];
    std::fill_n(bench.mb.fenc[1], 128, 128);
    EncInter *ctx = bench.mb.inter;
    inter_mb_start(ctx, 1, 1, InterMbInputs{26, 26, 5, 1, nullptr, 1, 1, 256, 0});
    MbDecision decision{};
    decision.cost = kCostMax;
    inter_search_16x16(ctx, &decision);
    EXPECT_EQ(ctx->best16x16.ref, c.ref) << c.raised << " raised";
    EXPECT_EQ(ctx->best16x16.mv, MotionVector(0, 0)) << c.raised << " raised";
    EXPECT_EQ(ctx->best16x16.cost, c.cost) << c.raised << " raised";
  }
}

// The fast 16x8 and 8x16 searches of macroblock (1, 1) on its own picture:
// the first half costs 0, and with the early exit the search gives up when
// that plus the two 8x8 blocks of the other half (16x8: blocks 2 and 3,
// 8x16: 1 and 3) costs more than 16x16, not when it costs the same.
TEST(InterPartitions, HalvesGiveUpOnlyAbove16x16) {
  struct Case {
    bool vertical;
    int32_t cost16x16;
    bool rejected;
  };
  const Case cases[] = {{false, 120, false}, {false, 119, true}, {true, 100, false}, {true, 99, true}};
  const int32_t block_costs[4] = {1000, 30, 50, 70};
  const Picture picture = textured_picture();
  for (const Case &c : cases) {
    SearchBench bench(picture);
    bench.param->cfg->EarlyTerminate = 1;
    EncInter *ctx = bench.mb.inter;
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 16; x++) bench.mb.fenc[0][16 * y + x] = picture.samples[size_t(16 + y) * 64 + 16 + x];
    std::fill_n(bench.mb.fenc[1], 128, 128);
    inter_mb_start(ctx, 1, 1, InterMbInputs{26, 26, 5, 1, nullptr, 1, 1, 256, 0});
    ctx->best16x16.cost = c.cost16x16;
    for (int b = 0; b < 4; b++) {
      ctx->best8x8[b].cost = block_costs[b];
      ctx->best8x8[b].ref = 0;
    }
    if (c.vertical) {
      inter_search_8x16_fast(ctx);
      EXPECT_EQ(ctx->rej8x16, c.rejected) << "8x16 against " << c.cost16x16;
      EXPECT_EQ(ctx->best8x16[0].cost, 0);
    } else {
      inter_search_16x8_fast(ctx);
      EXPECT_EQ(ctx->rej16x8, c.rejected) << "16x8 against " << c.cost16x16;
      EXPECT_EQ(ctx->best16x8[0].cost, 0);
    }
  }
}

// The fast P-skip test of macroblock (1, 1) whose source is the reference
// moved by a vector (edges repeated), with flat chroma on both sides: a
// skip wherever a decoder, which predicts from the skip vector itself,
// predicts that source. A skip vector beyond the motion-compensation window
// (24 samples past the picture) predicts the same repeated edge clamped,
// and it is the unclamped vector that the neighbours' vectors are predicted
// from. Not a skip where the encoder would predict otherwise than a decoder:
// with a second frame thread the skip vector is clamped to the rows that
// thread is sure to have (RowDelay 2: 28 samples below the macroblock); a
// reference without half-sample planes has no fractions of a sample.
TEST(InterSkip, SkipsOnlyWhereADecoderPredictsTheSame) {
  struct Case {
    const char *what;
    MotionVector skip, source;
    int frame_threads;
    bool hpel;
    bool skipped;
  };
  const Case cases[] = {
      {"inside", {-12, 20}, {-12, 20}, 1, true, true},
      {"beyond the window, left", {-200, 8}, {-200, 8}, 1, true, true},
      {"beyond the window, down", {4, 260}, {4, 260}, 1, true, true},
      {"frame threads: rows they have", {0, 104}, {0, 104}, 2, true, true},
      {"frame threads: rows they may not have", {0, 120}, {0, 112}, 2, true, false},
      {"half sample with half-sample planes", {2, -6}, {2, -6}, 1, true, true},
      {"half sample without them", {2, -6}, {2, -6}, 1, false, false},
      {"whole samples without them", {4, -8}, {4, -8}, 1, false, true},
  };
  const Picture picture = textured_picture();
  for (const Case &c : cases) {
    SearchBench bench(picture);
    bench.param->frame_threads = c.frame_threads;
    bench.ref->hpel_valid = c.hpel;
    EncInter *ctx = bench.mb.inter;
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 16; x++)
        bench.mb.fenc[0][16 * y + x] = uint8_t(interpolate(picture, 4 * (16 + x) + c.source.x, 4 * (16 + y) + c.source.y));
    std::fill_n(bench.mb.fenc[1], 128, 128);
    ctx->mb_started = ctx->mb_setup = ctx->row_limits_valid = false;
    inter_mb_start(ctx, 1, 1, InterMbInputs{26, 26, 1, 1, nullptr, 1, 1, 256, 0});
    ctx->pskip_mv = c.skip;
    ctx->nb_stats[3] = 1;  // many skipped neighbours: the test runs
    MbDecision decision{};
    ASSERT_EQ(inter_fast_pskip(ctx, &decision), c.skipped) << c.what;
    if (!c.skipped) continue;
    EXPECT_EQ(decision.mb_type, kMbPSkip) << c.what;
    for (int row = 1; row <= 4; row++)
      for (int col = 1; col <= 4; col++) {
        EXPECT_EQ(bench.mb.cache->mv_cache[0][grid8(row, col)], c.skip) << c.what;
        EXPECT_EQ(bench.mb.cache->ref_cache[0][grid8(row, col)], 0) << c.what;
      }
  }
}


// On a flat picture every position matches equally well, so the vector's
// rate alone decides. With a rate row lowest 4t quarter samples from the
// predictor, and rising by one per quarter sample on either side, the cost
// is lowest at (4t, 4t) (both components read the same row) and falls
// towards it from everywhere: every pattern must end there, in whichever
// direction and at whichever distance it has to travel.
TEST(InterSearch, OnAFlatPictureTheVectorRateAloneDecides) {
  const Picture flat{64, 64, std::vector<uint8_t>(64 * 64, 100)};
  const int shifts[] = {3, -2, 1, -3};
  for (int method : {1, 2, 3})
    for (int t : shifts) {
      SearchBench bench(flat);
      bench.param->cfg->MeMethod = method;
      for (int c = 1; c < 3; c++) {
        EncPlaneBase *plane = bench.ref->plane[c];
        for (int y = 0; y < 32; y++) std::fill_n(plane->origin + y * plane->stride, 32, uint8_t{128});
        plane_expand_border(plane);
      }
      std::vector<uint16_t> row(8193);
      for (int k = -4096; k <= 4096; k++) row[size_t(k + 4096)] = uint16_t(std::abs(k - 4 * t));
      for (int q = 0; q < MvCostTable::kRows; q++) bench.costs.mv_row[q] = row.data() + 4096;
      EXPECT_EQ(bench.search(flat, 0, 0), MotionVector(4 * t, 4 * t)) << "method " << method << " shift " << t;
    }
}

// The activity that the 8x8 tools read is the macroblock's own: what was
// measured for it, else 0, never what the macroblock before it measured.
// Without IntraRdoShortcut nothing measures it before they read it.
TEST(InterSearch, MacroblockActivityIsItsOwnOrZero) {
  const Picture picture = textured_picture();
  SearchBench bench(picture);
  bench.param->cfg->IntraRdoShortcut = 0;
  EncInter *ctx = bench.mb.inter;
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) bench.mb.fenc[0][16 * y + x] = uint8_t(picture.at(16 + x, 16 + y));
  auto next_macroblock = [&](int mb_x) {
    ctx->mb_started = ctx->mb_setup = false;
    inter_mb_start(ctx, mb_x, 1, InterMbInputs{26, 26, 1, 1, nullptr, 1, 1, 256, 0});
  };
  next_macroblock(1);
  EXPECT_EQ(inter_mb_mad(ctx), 0);
  const int measured = inter_mb_activity(ctx);
  ASSERT_GT(measured, 0);
  EXPECT_EQ(inter_mb_mad(ctx), measured);
  next_macroblock(2);
  EXPECT_EQ(inter_mb_mad(ctx), 0);
}

// Macroblock (x, 1) of a SearchBench whose 4x4 blocks each move by their
// own quarter-sample shift, so that every 8x8 block is best coded with four
// 4x4 vectors; the partition stages run as the mode decision runs them at
// the default preset, which tries every shape, priced by distortion alone
// (lambda 1, no bits).
struct PartitionBench : SearchBench {
  std::vector<uint8_t> writer_states = std::vector<uint8_t>(460, 0);
  MbDecision decision{};

  explicit PartitionBench(const Picture &picture) : SearchBench(picture) {}
  static MotionVector shift_of(int block4) { return MotionVector(int16_t(4 * (block4 & 3) - 6), int16_t(5 - 3 * (block4 >> 2))); }

  void start(const Picture &picture, int mb_x, int qp) {
    EncInter *ctx = mb.inter;
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 16; x++) {
        const MotionVector s = shift_of(4 * (y / 4) + x / 4);
        mb.fenc[0][16 * y + x] = uint8_t(interpolate(picture, 4 * (16 * mb_x + x) + s.x, 4 * (16 + y) + s.y));
      }
    std::fill_n(mb.fenc[1], 128, 128);
    ctx->mb_started = ctx->mb_setup = ctx->row_limits_valid = false;
    inter_mb_start(ctx, mb_x, 1, InterMbInputs{qp, qp, 1, 1, writer_states.data(), 1, 1, 256, 0});
    MeBlock blk;
    inter_me_block_16x16(ctx, &blk, 0, MotionVector(0, 0));
    me_search(ctx, &blk, nullptr, 0, false);
    ctx->best16x16 = blk;
    ctx->ref_mv_field[0][ctx->mb_index] = blk.mv;
    decision = MbDecision{};
    decision.cost = kCostMax;
    std::fill(decision.sub_type, decision.sub_type + 4, uint8_t{kSub8x8});
  }
  // The 8x8 search, the sub-8x8 searches when asked, and the P8x8
  // evaluation; the vectors of the decided P8x8 candidate.
  int partitions(bool sub8x8) {
    inter_search_8x8(mb.inter);
    if (sub8x8) inter_search_sub8x8(mb.inter);
    inter_rd_p8x8(mb.inter, &decision);
    EXPECT_EQ(decision.mb_type, kMbP8x8);
    return inter_mv_count(decision);
  }
};

bool all_8x8(const MbDecision &d) {
  return std::all_of(d.sub_type, d.sub_type + 4, [](uint8_t s) { return s == kSub8x8; });
}

TEST(InterPartitions, P8x8EvaluationOffersOnlyShapesSearchedForItsMacroblock) {
  const Picture picture = textured_picture();
  PartitionBench bench(picture);
  bench.start(picture, 1, 20);
  bench.partitions(true);
  ASSERT_FALSE(all_8x8(bench.decision)) << "the fixture's blocks want sub-8x8 vectors";
  // The next macroblock has the same motion but no sub-8x8 search: the
  // shapes of the one before must not come back.
  bench.start(picture, 2, 20);
  bench.partitions(false);
  EXPECT_TRUE(all_8x8(bench.decision));
}

// At levels 3.1 and above two consecutive macroblocks carry at most 16
// vectors, whatever the switch that budgets them says; below, nothing is
// budgeted.
TEST(InterPartitions, VectorsOfTwoMacroblocksStayWithinTheLevelsLimit) {
  struct Case {
    int level_idc, part_limit, previous, most;
  };
  const Case cases[] = {
      {30, 0, 16, 16}, {31, 0, 16, 4}, {31, 0, 8, 8}, {31, 0, 4, 12}, {40, 0, 0, 12}, {30, 1, 8, 8},
  };
  const Picture picture = textured_picture();
  for (const Case &k : cases) {
    PartitionBench bench(picture);
    bench.param->cfg->LevelIdc = k.level_idc;
    bench.param->cfg->Sub8x8PartLimit = k.part_limit;
    bench.start(picture, 1, 20);
    bench.mb.inter->prev_mv_count = k.previous;
    const int count = bench.partitions(true);
    EXPECT_LE(count, k.most) << "level " << k.level_idc << ", switch " << k.part_limit << ", previous " << k.previous;
    if (k.level_idc < 31 && !k.part_limit) {
      EXPECT_GT(k.previous + count, 16) << "the fixture wants more vectors";
    }
  }
}

// A P8x8 candidate with sub-8x8 shapes coded again with the 8x8 transform
// codes one vector per block: its prediction must come from those vectors,
// not from the sub-8x8 prediction kept for the best inter candidate.
TEST(InterPartitions, SubShapesForcedTo8x8ArePredictedFromTheCodedVectors) {
  const Picture picture = textured_picture();
  PartitionBench bench(picture);
  EncToolConfig *cfg = bench.param->cfg;
  cfg->Transform8x8 = 1;
  cfg->SkipSub8x8 = 1;  // the chroma and prediction of the best inter candidate are reused where they may be
  cfg->SkipTrans8x8 = cfg->SkipTrans8x8Screen = cfg->Rdo8x8Shortcut = 0;
  bench.pps.transform_8x8_mode_flag = 1;
  bench.start(picture, 1, 51);
  bench.partitions(true);
  ASSERT_FALSE(all_8x8(bench.decision));
  bench.decision.cost = kCostMax;  // the 8x8-transform version is taken whatever it costs
  inter_rd_decide(bench.mb.inter, &bench.decision);
  ASSERT_TRUE(all_8x8(bench.decision));
  ASSERT_EQ(bench.decision.cbp_luma, 0) << "QP 51 leaves the reconstruction equal to the prediction";
  uint8_t *recon[3];
  int16_t *levels[3];
  inter_decided_areas(bench.mb.inter, recon, levels);
  for (int b = 0; b < 4; b++) {
    const MotionVector mv = bench.mb.inter->best8x8[b].mv;
    for (int y = 8 * (b >> 1); y < 8 * (b >> 1) + 8; y++)
      for (int x = 8 * (b & 1); x < 8 * (b & 1) + 8; x++)
        ASSERT_EQ(recon[0][16 * y + x], interpolate(picture, 4 * (16 + x) + mv.x, 4 * (16 + y) + mv.y))
            << "block " << b << " at " << x << "," << y;
  }
}

}  // namespace
}  // namespace oriel_ns
