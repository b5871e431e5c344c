// Which edges of a macroblock are filtered, with which kernel, thresholds
// and tc, from the macroblock's type, coefficients, QPs and neighbours. The
// kernels are replaced by recorders; the pixels are never touched.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "common/deblock_kernels.h"
#include "deblock.h"
#include "intra_support.h"
#include "mb_context.h"
#include "param_sets.h"

namespace oriel_ns {
namespace {

struct Call {
  std::string kernel;  // "L" luma, "C" chroma; "v"/"h"; "s" strong
  int plane, x, y;     // edge position in the plane, relative to the macroblock
  int alpha, beta;
  int tc[4];
};

std::vector<Call> *g_calls;
uint8_t g_planes[3][64 * 64];
constexpr int kStride = 64;

// Edges start at or right of / below the macroblock's top-left sample.
Call locate(const char *kernel, const uint8_t *pix) {
  for (int p = 0; p < 3; p++) {
    const uint8_t *origin = g_planes[p] + 16 * kStride + 16;
    if (pix >= origin && pix < g_planes[p] + sizeof g_planes[p]) {
      const long off = pix - origin;
      return Call{kernel, p, static_cast<int>(off % kStride), static_cast<int>(off / kStride), 0, 0, {}};
    }
  }
  ADD_FAILURE() << "pixel pointer outside the macroblocks of the test planes";
  return Call{};
}

template <char kDir, bool kLuma>
void record_normal(uint8_t *pix, int, int alpha, int beta, const int8_t *tc) {
  Call c = locate(kLuma ? (kDir == 'v' ? "Lv" : "Lh") : (kDir == 'v' ? "Cv" : "Ch"), pix);
  c.alpha = alpha;
  c.beta = beta;
  for (int i = 0; i < 4; i++) c.tc[i] = tc[i];
  g_calls->push_back(c);
}
template <char kDir, bool kLuma>
void record_strong(uint8_t *pix, int, int alpha, int beta) {
  Call c = locate(kLuma ? (kDir == 'v' ? "Lvs" : "Lhs") : (kDir == 'v' ? "Cvs" : "Chs"), pix);
  c.alpha = alpha;
  c.beta = beta;
  g_calls->push_back(c);
}

// The filter of one macroblock at (16, 16) of 64x64 planes, with recording kernels.
struct Fixture {
  MbCache cache{};
  PicParamSet pps{};
  DeblockContext *ctx;
  std::vector<Call> calls;

  explicit Fixture(int alpha_offset = 0, int beta_offset = 0) {
    build_portable_dsp();
    pps.entropy_coding_mode_flag = 1;
    ctx = deblock_ctx_create(64, 64);
    deblock_frame_start(ctx, &cache, nullptr, kChromaQpTable + 12, &pps, alpha_offset, beta_offset);
    ctx->luma_ptr = g_planes[0] + 16 * 64 + 16;
    ctx->cb_ptr = g_planes[1] + 16 * 64 + 16;
    ctx->cr_ptr = g_planes[2] + 16 * 64 + 16;
    // Inter macroblock without coefficients, same QP and vectors as its neighbours.
    cache.mb_type = kMbP16x16;
    cache.partition = kPart16x16;
    cache.qp = cache.last_qp = cache.qp_left = cache.qp_top = 30;
    cache.class_left = cache.class_top = kMbP16x16;
    for (int i = 0; i < 40; i++) cache.ref_cache[0][i] = 0;
  }
  ~Fixture() { deblock_ctx_destroy(ctx); }

  std::vector<Call> run(int neighbour_flags) {
    DspFunctions &d = g_dsp;
    auto keep = std::make_tuple(d.deblock_luma_vedge, d.deblock_luma_hedge, d.deblock_chroma_vedge,
                                d.deblock_chroma_hedge, d.deblock_luma_intra_vedge, d.deblock_luma_intra_hedge,
                                d.deblock_chroma_intra_vedge, d.deblock_chroma_intra_hedge);
    d.deblock_luma_vedge = record_normal<'v', true>;
    d.deblock_luma_hedge = record_normal<'h', true>;
    d.deblock_chroma_vedge = record_normal<'v', false>;
    d.deblock_chroma_hedge = record_normal<'h', false>;
    d.deblock_luma_intra_vedge = record_strong<'v', true>;
    d.deblock_luma_intra_hedge = record_strong<'h', true>;
    d.deblock_chroma_intra_vedge = record_strong<'v', false>;
    d.deblock_chroma_intra_hedge = record_strong<'h', false>;
    g_calls = &calls;
    deblock_macroblock(ctx, neighbour_flags);
    std::tie(d.deblock_luma_vedge, d.deblock_luma_hedge, d.deblock_chroma_vedge, d.deblock_chroma_hedge,
             d.deblock_luma_intra_vedge, d.deblock_luma_intra_hedge, d.deblock_chroma_intra_vedge,
             d.deblock_chroma_intra_hedge) = keep;
    return calls;
  }
};

std::string edges(const std::vector<Call> &calls) {
  std::string s;
  for (const Call &c : calls) s += c.kernel + "@" + std::to_string(c.plane) + ":" + std::to_string(c.x) + "," + std::to_string(c.y) + " ";
  return s;
}

TEST(DeblockMacroblock, EdgesFollowTypeCoefficientsAndNeighbours) {
  struct Case {
    const char *what;
    void (*setup)(MbCache &);
    int flags;
    const char *expect;
  };
  const Case cases[] = {
      {"inter without coefficients next to equal neighbours", [](MbCache &) {}, 3, ""},
      {"coded left neighbour: only the macroblock's left edge",
       [](MbCache &c) { c.nz_mask[0] |= uint64_t{1} << nz_bit(2, 0); }, 3, "Lv@0:0,0 Cv@1:0,0 Cv@2:0,0 "},
      {"intra 4x4 beside inter neighbours, top absent",
       [](MbCache &c) { c.mb_type = kMbI4x4; c.partition = kPartNone; c.cbp_luma = 1; }, 1,
       "Lvs@0:0,0 Cvs@1:0,0 Cvs@2:0,0 Lv@0:4,0 Lv@0:8,0 Cv@1:4,0 Cv@2:4,0 Lv@0:12,0 Lh@0:0,4 Lh@0:0,8 Ch@1:0,4 "
       "Ch@2:0,4 Lh@0:0,12 "},
      {"intra 8x8 with the 8x8 transform: inner edges at 8 only",
       [](MbCache &c) { c.mb_type = kMbI8x8; c.transform_8x8 = 1; c.cbp_luma = 15; }, 0,
       "Lv@0:8,0 Cv@1:4,0 Cv@2:4,0 Lh@0:0,8 Ch@1:0,4 Ch@2:0,4 "},
      {"first macroblock of a picture, intra 16x16", [](MbCache &c) { c.mb_type = kMbI16x16; }, 0,
       "Lv@0:4,0 Lv@0:8,0 Cv@1:4,0 Cv@2:4,0 Lv@0:12,0 Lh@0:0,4 Lh@0:0,8 Ch@1:0,4 Ch@2:0,4 Lh@0:0,12 "},
      {"vector step of one sample on the top edge",
       [](MbCache &c) { c.mv_cache[0][grid8(0, 2)] = MotionVector(4, 0); }, 3, "Lh@0:0,0 Ch@1:0,0 Ch@2:0,0 "},
  };
  for (const Case &c : cases) {
    Fixture f;
    c.setup(f.cache);
    EXPECT_EQ(edges(f.run(c.flags)), c.expect) << c.what;
  }
}

TEST(DeblockMacroblock, ThresholdsComeFromTheDecodersQps) {
  {  // P skip: no QP delta is coded, so the decoder filters with the predictor.
    Fixture f;
    f.cache.mb_type = kMbPSkip;
    f.cache.qp = 40;
    f.cache.last_qp = 24;
    f.cache.qp_left = 24;
    f.cache.nz_mask[0] |= uint64_t{1} << nz_bit(1, 0);
    const auto calls = f.run(1);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].alpha, deblock_alpha(24));
    EXPECT_EQ(calls[0].tc[0], deblock_tc0(24)[2]);
    EXPECT_EQ(calls[0].tc[1], -1);  // strength 0 below the coded block's row
  }
  {  // Edge QP is the rounded average; chroma tc is one above luma's.
    Fixture f;
    f.cache.mb_type = kMbI4x4;
    f.cache.cbp_luma = 1;
    f.cache.qp = 31;
    f.cache.qp_top = 36;
    f.cache.class_top = kMbP16x16;
    const auto calls = f.run(2);
    bool strong_top = false;
    for (const Call &c : calls) {
      if (c.kernel == "Lhs") {
        strong_top = true;
        EXPECT_EQ(c.alpha, deblock_alpha(34));
        EXPECT_EQ(c.beta, deblock_beta(34));
      }
      if (c.kernel == "Cv") {
        EXPECT_EQ(c.tc[0], deblock_tc0(kChromaQpTable[12 + 31])[3] + 1);
      }
    }
    EXPECT_TRUE(strong_top);
  }
  for (int cabac : {1, 0}) {  // Empty Intra 16x16 above its predictor: both writers code a delta of 0.
    Fixture f;
    f.pps.entropy_coding_mode_flag = cabac;
    f.cache.mb_type = kMbI16x16;
    f.cache.qp = 40;
    f.cache.last_qp = f.cache.qp_left = 24;
    f.cache.class_left = kMbI4x4;
    int left_edges = 0;
    for (const Call &c : f.run(1)) {
      if (c.kernel != "Lvs") continue;
      left_edges++;
      EXPECT_EQ(c.alpha, deblock_alpha(24)) << "cabac " << cabac;
    }
    EXPECT_EQ(left_edges, 1) << "cabac " << cabac;
  }
  {  // Offsets of -12 put every index below 16: nothing is filtered.
    Fixture f(-12, -12);
    f.cache.mb_type = kMbI16x16;
    f.cache.qp = f.cache.qp_left = f.cache.qp_top = 26;
    f.cache.class_left = f.cache.class_top = kMbI4x4;
    EXPECT_EQ(edges(f.run(3)), "");
  }
}

}  // namespace
}  // namespace oriel_ns
