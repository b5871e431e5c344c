// Intra search costs and choices on content whose answer is known: the
// candidate lists of the availability classes, the mode-bit and predicted-
// mode terms, the tie rule, and the refinement that installs a kind.
#include <gtest/gtest.h>

#include <cstring>

#include "cabac.h"
#include "cabac_cost.h"
#include "geometry.h"
#include "intra.h"
#include "intra_support.h"
#include "mb_context.h"
#include "param_sets.h"
#include "tool_config.h"

namespace oriel_ns {
namespace {

constexpr int kLambda = 4;

struct SearchFixture {
  oriel_param *param = oriel_param_alloc();
  EncSizeAndPos geometry{64, 32, 32, 16};
  PartitionTree tree;
  PicParamSet pps{};
  EncMb mb;
  EncIntra *intra;
  LineBuffer lb;
  MbDecision decision{};
  uint8_t writer_states[1024];

  SearchFixture() {
    build_portable_dsp();
    oriel_param_default(param);
    mb_ctx_create(&mb, param, &tree, &geometry, &pps, nullptr);
    intra = mb.intra;
    intra->slice_type = kSliceI;
    line_buffer_create(&lb, geometry.mb_width, geometry.mb_height);
    decision.cost = kCostMax;
    decision.mb_type = kMbNone;
  }
  ~SearchFixture() {
    line_buffer_destroy(&lb);
    mb_ctx_destroy(&mb);
    oriel_param_free(param);
  }

  // Source and neighbour pixels all `value`; neighbour modes as the load
  // leaves them (absent: 15, present: DC). Analysis-only regime unless a
  // rate-distortion lambda is given, which prices on the I-slice states.
  void load(int mb_x, int flags, uint8_t value, int rd_lambda2 = 0) {
    std::memset(mb.fenc[0], value, 256);
    std::memset(mb.fenc[1], value, 64);
    std::memset(mb.fenc[2], value, 64);
    for (int p = 0; p < 3; p++) {
      const int size = p ? 8 : 16;
      std::memset(lb.top_pixels[p], value, size * geometry.mb_width + (p ? 0 : 8));
      std::memset(lb.left_pixels[p], value, size * geometry.mb_height);
      std::memset(lb.topleft_pixels[p], value, geometry.mb_height);
    }
    MbCache *c = mb.cache;
    std::memset(c->intra_mode_cache, 0x22, sizeof c->intra_mode_cache);
    if (!(flags & kNeighbourTop)) std::memset(c->intra_mode_cache, 0xff, 6);
    if (!(flags & kNeighbourLeft))
      for (int row = 0; row < 5; row++) c->intra_mode_cache[grid6(row, 0)] = 0xff;
    cabac_context_tables_init();
    cabac_context_load(writer_states, kSliceI, 26, 0);
    const int simple = rd_lambda2 == 0;
    const IntraMbInputs in{mb_x, 0, 26, 26, kLambda, simple ? 100 : rd_lambda2, flags, writer_states, simple, simple,
                           256};
    intra_mb_load(intra, in, &lb);
    set_trellis_lambdas(mb.cost, 26, 26);
  }
  void search_all() {
    intra_search_chroma(intra, &decision);
    intra_search_16x16(intra, &decision, kCostMax);
    intra_search_4x4(intra, &decision, kCostMax);
    intra_search_8x8(intra, &decision, kCostMax);
  }
};

TEST(IntraSearch, PerfectlyPredictedMacroblocksCostOnlyTheirModes) {
  struct Case {
    const char *what;
    int flags;
    uint8_t value;
    int pred_16x16, pred_chroma;
  };
  // Flat content that every candidate predicts exactly: the costs are the
  // mode terms alone, and ties keep the candidate listed first.
  const Case cases[] = {
      {"no neighbours: DC-128 only", 0, 128, 6, 6},
      {"left only: DC-left and H tie, the first stays", kNeighbourLeft, 90, 4, 4},
      {"top only: V's shorter mode code wins", kNeighbourTop | kNeighbourTopRight, 90, 0, 5},
      {"all neighbours: V, and DC for chroma", kNeighbourLeft | kNeighbourTop | kNeighbourTopLeft, 90, 0, 0},
  };
  for (const Case &c : cases) {
    SearchFixture f;
    f.load(1, c.flags, c.value);
    f.search_all();
    SCOPED_TRACE(c.what);
    // 16x16: V costs one bit, H and DC three; chroma DC one, H and V three.
    const int bits_16x16 = c.pred_16x16 == 0 ? 1 : 3;
    const int bits_chroma = c.pred_chroma == 0 || c.pred_chroma >= 4 ? 1 : 3;
    EXPECT_EQ(f.intra->pred_16x16, c.pred_16x16);
    EXPECT_EQ(f.intra->cost_16x16, bits_16x16 * kLambda);
    EXPECT_EQ(f.intra->pred_chroma, c.pred_chroma);
    EXPECT_EQ(f.intra->cost_chroma, bits_chroma * kLambda);
    // Every block takes its predicted mode at no cost beyond the block terms.
    EXPECT_EQ(f.intra->cost_4x4, 40 * kLambda);
    EXPECT_EQ(f.intra->cost_8x8, 4 * kLambda);
    EXPECT_EQ(f.intra->cbp_4x4_saved, 0);
    EXPECT_EQ(f.intra->cbp_8x8_saved, 0);
    EXPECT_EQ(intra_best_cost(f.intra), f.intra->cost_16x16 + f.intra->cost_chroma);
  }
}

TEST(IntraSearch, RefinementInstallsTheSearchedCoding) {
  for (MbTypeCode type : {kMbI16x16, kMbI8x8, kMbI4x4}) {
    SearchFixture f;
    f.load(1, kNeighbourLeft | kNeighbourTop | kNeighbourTopLeft, 80);
    for (int i = 0; i < 256; i++) f.mb.fenc[0][i] = static_cast<uint8_t>(40 + (i * 37) % 150);  // texture
    f.search_all();
    uint8_t saved[256];
    std::memcpy(saved, type == kMbI4x4 ? f.intra->recon_4x4_saved : f.intra->recon_8x8_saved, 256);
    const int candidate = f.mb.swap->luma_candidate;
    intra_refine(f.intra, &f.decision, type);
    SCOPED_TRACE(type);
    EXPECT_EQ(f.decision.mb_type, type);
    EXPECT_EQ(f.mb.cache->mb_type, type);
    EXPECT_EQ(f.mb.swap->luma_candidate, candidate ^ 1) << "the coded half becomes the best";
    EXPECT_NE(f.decision.cbp_luma, 0) << "texture leaves coefficients";
    if (type != kMbI16x16) {
      EXPECT_EQ(std::memcmp(swap_buffer_luma_recon(f.mb.swap, candidate), saved, 256), 0);
    }
  }
}

// With OptIntraTrellis the trellis re-encoding leaves the Intra 16x16 and
// 8x8 macroblocks of P slices as the analysis coded them.
TEST(IntraSearch, TrellisReencodeSkipsLargeIntraKindsOfPSlicesWhenAsked) {
  struct Case {
    int slice_type;
    MbTypeCode type;
    bool recoded;
  } cases[] = {{kSliceP, kMbI16x16, false},
               {kSliceP, kMbI8x8, false},
               {kSliceP, kMbI4x4, true},
               {kSliceI, kMbI16x16, true},
               {kSliceI, kMbI8x8, true}};
  for (const Case &k : cases) {
    SearchFixture f;
    f.param->cfg->OptIntraTrellis = 1;
    f.intra->slice_type = k.slice_type;
    f.load(1, kNeighbourLeft | kNeighbourTop | kNeighbourTopLeft, 80);
    for (int i = 0; i < 256; i++) f.mb.fenc[0][i] = static_cast<uint8_t>(40 + (i * 37) % 150);
    f.search_all();
    intra_refine(f.intra, &f.decision, k.type);
    const int candidate = f.mb.swap->luma_candidate;
    const MbDecision before = f.decision;
    intra_encode(f.intra, &f.decision);
    SCOPED_TRACE(std::to_string(k.slice_type) + " " + std::to_string(k.type));
    EXPECT_EQ(f.mb.swap->luma_candidate, k.recoded ? candidate ^ 1 : candidate);
    EXPECT_EQ(f.decision.cost, before.cost);
    EXPECT_EQ(f.decision.mb_type, before.mb_type);
  }
}

// Rate-distortion costs beyond the 32-bit cost range (a huge lambda on a
// detailed macroblock) still decide a kind.
TEST(IntraSearch, HugeRateDistortionCostsStillDecideAKind) {
  SearchFixture f;
  f.load(1, kNeighbourLeft | kNeighbourTop | kNeighbourTopLeft, 80, (1 << 27) - 1);
  f.intra->qp = f.intra->qp_chroma = 0;  // thousands of bits
  for (int p = 0; p < 3; p++)
    for (int i = 0; i < (p ? 64 : 256); i++) f.mb.fenc[p][i] = static_cast<uint8_t>((i * 97 + p * 31) * 53 % 251);
  f.search_all();
  EXPECT_EQ(f.decision.mb_type, kMbI16x16) << "the first kind priced keeps the decision";
  EXPECT_LT(f.decision.cost, kCostMax);
}

}  // namespace
}  // namespace oriel_ns
