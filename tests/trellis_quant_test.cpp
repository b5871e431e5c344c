// Trellis quantisation against a brute-force search over every choice of q
// or q - 1 per coefficient, priced with the same objective: the weighted
// squared error of the restored coefficients plus lambda times the block's
// CABAC bits as the residual estimate counts them. With lambdas that are
// multiples of 16 the rate term has no rounding, so the trellis must reach
// the optimum exactly. The search prices the significance and last flags at
// the block's starting context states, which the coder adapts as it goes:
// in an 8x8 block, whose positions share those contexts, the objective
// counts the flags so too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "cabac_contexts.h"
#include "cabac_cost.h"
#include "common/dsp.h"
#include "common/quant_tables.h"
#include "common/scan_tables.h"
#include "intra_support.h"
#include "trellis.h"

using namespace oriel_ns;

namespace {

struct BlockKind {
  const char *name;
  int category, len, start;
  bool dc;
  int list;  // quantisation list (8x8: table set)
};

const BlockKind kKinds[] = {
    {"chroma DC", CAT_CHROMA_DC, 4, 0, true, 2}, {"luma 4x4", CAT_LUMA_4x4, 16, 0, false, 0},
    {"luma AC", CAT_LUMA_AC, 16, 1, false, 0},   {"chroma AC", CAT_CHROMA_AC, 16, 1, false, 2},
    {"luma DC", CAT_LUMA_DC, 16, 0, true, 0},     {"luma 8x8", CAT_LUMA_8x8, 64, 0, false, 0},
};
const BlockKind &kLuma8x8 = kKinds[5];

const uint8_t *scan_of(const BlockKind &k) {
  return k.len == 4 ? kTrellisScanChromaDc : k.len == 64 ? scan_tables::kScan8.pos : scan_tables::kScan4.pos;
}

// Squared-error weights (1/256): frequencies 1 and 3 of a 4x4 block weigh
// less; of an 8x8 block, by the classes {0, 4}, odd and {2, 6} of each
// frequency.
int weight(const BlockKind &k, int index) {
  if (k.dc) return 256;
  if (k.len == 64) {
    static const int kByClasses[3][3] = {{256, 227, 410}, {227, 201, 363}, {410, 363, 656}};
    auto frequency_class = [](int f) { return f % 2 ? 1 : f % 4 ? 2 : 0; };
    return kByClasses[frequency_class(index >> 3)][frequency_class(index & 7)];
  }
  static const int kByOddFrequencies[3] = {800, 320, 128};
  return kByOddFrequencies[(index >> 2 & 1) + (index & 1)];
}

int step_of(const BlockKind &k, int qp, int index) {
  if (k.len == 64) return unquant8_mf[k.list][qp][index];
  return k.dc ? 2 * unquant4_mf[k.list][qp][0] : unquant4_mf[k.list][qp][index];
}

struct Trial {
  const BlockKind &kind;
  int qp;
  int lambda;
  std::vector<int16_t> input;  // block order
  CabacCostState *state;

  int restore_scale(int index) const { return step_of(kind, qp, index); }
  int64_t restored(int index, int m) const { return (int64_t{restore_scale(index)} * m + 128) >> 8; }

  // Plain round-to-nearest levels in scan order.
  std::vector<int16_t> rounded() const {
    std::vector<int16_t> c = input;
    const uint16_t *mf = quant4_mf[kind.list][qp], *bias = quant4_bias0[kind.list][qp];
    if (kind.len == 64)
      g_dsp.quant_8x8(c.data(), quant8_mf[kind.list][qp], quant8_bias0[kind.list][qp]);
    else if (kind.dc)
      (kind.len == 4 ? g_dsp.quant_2x2_dc : g_dsp.quant_4x4_dc)(c.data(), mf[0] >> 1, bias[0] << 1);
    else
      g_dsp.quant_4x4(c.data(), mf, bias);
    std::vector<int16_t> scanned(kind.len);
    for (int i = 0; i < kind.len; i++) scanned[i] = c[scan_of(kind)[i]];
    return scanned;
  }

  // Bits of the significance and last flags of levels (coded positions, as
  // the coder walks them), the contexts adapting or held at their start.
  int64_t flag_bits(const int16_t *levels, bool adapt) const {
    const CabacBlockContexts &b = kCabacBlock[kind.category];
    const bool map = kind.len == 64;
    const int count = kind.len - kind.start;
    uint8_t states[kCabacContextCount];
    std::memcpy(states, state->ctx_states, sizeof states);
    int64_t bits = 0;
    auto code = [&](int ctx, int bin) {
      bits += adapt ? cabac_state_cost_update(&states[ctx], bin) : cabac_state_cost(states[ctx], bin);
    };
    int last = count - 1;
    while (levels[last] == 0) last--;
    for (int i = last; i >= 0; i--) {
      if (i == count - 1) continue;  // the last possible position codes no flag
      code(b.significant + (map ? kCabacSignificant8x8[i] : i), levels[i] != 0);
      if (levels[i]) code(b.last + (map ? kCabacLast8x8[i] : i), i == last);
    }
    return bits;
  }

  // Distortion + lambda x bits of levels (scan order).
  int64_t objective(const std::vector<int16_t> &levels) const {
    const uint8_t *scan = scan_of(kind);
    int nonzero = 0, only = -1;
    for (int i = kind.start; i < kind.len; i++)
      if (levels[i]) nonzero++, only = i;
    int64_t distortion = 0;
    for (int i = kind.start; i < kind.len; i++) {
      const int index = scan[i], in = input[index], m = std::abs(levels[i]);
      int64_t e = std::abs(in) - restored(index, m);
      // A block coded only at its DC place restores a flat block: multiples of 16.
      if (!kind.dc && nonzero == 1 && only == 0 && i == 0)
        e = in - ((((in < 0) ? -1 : 1) * restored(index, m) + 8) & ~int64_t{15});
      distortion += e * e * weight(kind, index);
    }
    int64_t bits = 0;
    if (nonzero) {
      CabacCostState copy = *state;
      const int16_t *coded = levels.data() + kind.start;
      bits = cabac_cost_residual(&copy, kind.category, coded, kind.len == 64) - flag_bits(coded, true) +
             flag_bits(coded, false);
    }
    return distortion + bits * lambda / 16;
  }

  int64_t brute_force_optimum() const {
    const std::vector<int16_t> q = rounded();
    std::vector<int> free;
    for (int i = kind.start; i < kind.len; i++)
      if (q[i]) free.push_back(i);
    int64_t best = INT64_MAX;
    for (uint32_t choice = 0; choice < (1u << free.size()); choice++) {
      std::vector<int16_t> levels = q;
      for (size_t j = 0; j < free.size(); j++)
        if ((choice >> j) & 1) levels[free[j]] -= static_cast<int16_t>(q[free[j]] > 0 ? 1 : -1);
      best = std::min(best, objective(levels));
    }
    return best;
  }

  // The trellis's levels in scan order and whether it reported any.
  std::vector<int16_t> trellis(int *result) const {
    std::vector<int16_t> c = input;
    if (kind.category == CAT_CHROMA_DC)
      *result = trellis_quant_chroma_dc(state, c.data(), kind.list, qp, kTrellisChromaIntra);
    else if (kind.category == CAT_LUMA_DC)
      *result = trellis_quant_luma_dc(state, c.data(), qp);
    else if (kind.category == CAT_LUMA_8x8)
      *result = trellis_quant_8x8(state, c.data(), kind.list, qp, kTrellisLumaIntra);
    else
      *result = trellis_quant_4x4(state, c.data(), kind.category, kind.list, qp,
                                  kind.category == CAT_CHROMA_AC ? kTrellisChromaIntra : kTrellisLumaIntra);
    std::vector<int16_t> levels(kind.len, 0);
    // Blocks other than non-DC 4x4 ones keep meaningless levels when empty.
    if (*result)
      for (int i = 0; i < kind.len; i++) levels[i] = c[scan_of(kind)[i]];
    return levels;
  }
};

// Blocks where a coefficient is non-zero with the given chance, mostly with
// small levels and now and then one large enough for an Exp-Golomb suffix.
std::vector<int16_t> random_block(const BlockKind &k, int qp, double density, std::mt19937 &rng) {
  std::vector<int16_t> c(k.len, 0);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = k.start; i < k.len; i++) {
    const int index = scan_of(k)[i];
    const int step = step_of(k, qp, index);
    const double r = unit(rng);
    double units = 0;
    if (r < density) units = r < 0.7 * density ? 1 + rng() % 3 : r < 0.95 * density ? 4 + rng() % 16 : 260 + rng() % 30;
    const double value = (units + unit(rng) - 0.5) * step / 256.0;
    const int v = std::clamp(static_cast<int>(value), -32000, 32000);
    c[index] = static_cast<int16_t>(rng() % 2 ? v : -v);
  }
  return c;
}

// Runs the trellis on 300 random blocks of every kind whose rounded levels
// `wanted` accepts and hands each result with its trial to `check`.
template <typename Wanted, typename Check>
void for_random_blocks(std::vector<BlockKind> kinds, double density, Wanted wanted, Check check) {
  build_portable_dsp();
  cabac_cost_tables_init();
  std::mt19937 rng(11);
  auto state = std::make_unique<CabacCostState>();
  for (const BlockKind &kind : kinds) {
    int searched = 0;
    for (int trial = 0; searched < 300 && trial < 100000; trial++) {
      const int qp = static_cast<int>(rng() % 52);
      // About as many levels in an 8x8 block as in a 4x4 one.
      const double d = kind.len == 4 ? 0.6 : kind.len == 64 ? density / 4 : density;
      Trial t{kind, qp, 0, random_block(kind, qp, d, rng), state.get()};
      if (!wanted(t.rounded())) continue;
      // Any context states, as an estimate would find them mid-slice.
      for (int i = 0; i < kCabacContextCount; i++) state->ctx_states[i] = static_cast<uint8_t>(rng() % 126);
      t.lambda = 16 * static_cast<int>(1 + rng() % 4000);
      for (int &l : state->trellis_lambda) l = t.lambda;
      searched++;
      int result;
      const std::vector<int16_t> levels = t.trellis(&result);
      const bool any = std::any_of(levels.begin(), levels.end(), [](int16_t v) { return v != 0; });
      EXPECT_EQ(result, any ? 1 : 0) << kind.name << " trial " << trial;
      check(t, levels);
    }
    EXPECT_EQ(searched, 300) << kind.name;
  }
}

// One best path per level-context node is exact while no two paths with
// different context histories meet in a node: blocks with at most two
// levels, or at most four that are all 1.
bool paths_never_meet(const std::vector<int16_t> &q) {
  int nonzero = 0, above_one = 0;
  for (int16_t v : q) nonzero += v != 0, above_one += std::abs(v) > 1;
  return nonzero <= 2 || (nonzero <= 4 && above_one == 0);
}

TEST(TrellisQuant, ReachesTheBruteForceOptimumOnSparseBlocks) {
  int suboptimal = 0;
  for_random_blocks({std::begin(kKinds), std::end(kKinds)}, 0.12, paths_never_meet,
                    [&](const Trial &t, const std::vector<int16_t> &levels) {
                      const int64_t optimum = t.brute_force_optimum(), reached = t.objective(levels);
                      if (reached != optimum && suboptimal++ < 3)
                        ADD_FAILURE() << t.kind.name << " at QP " << t.qp << ": objective " << reached << ", optimum "
                                      << optimum;
                    });
  EXPECT_EQ(suboptimal, 0);
}

// A 4x4 block whose only level would be its DC restores a flat block, whose
// samples are multiples of 16 in the coefficient's units: the search prices
// dropping the other levels with that rounding.
TEST(TrellisQuant, PricesALoneDcAsAFlatBlock) {
  int suboptimal = 0;
  auto dc_and_a_one = [](const std::vector<int16_t> &q) {
    int others = 0, ones = 0;
    for (size_t i = 1; i < q.size(); i++) others += q[i] != 0, ones += std::abs(q[i]) == 1;
    return q[0] != 0 && others == 1 && ones == 1;
  };
  for_random_blocks({kKinds[1]}, 0.1, dc_and_a_one, [&](const Trial &t, const std::vector<int16_t> &levels) {
    if (t.objective(levels) != t.brute_force_optimum()) suboptimal++;
  });
  EXPECT_EQ(suboptimal, 0);
}

// Denser blocks: paths that meet keep the cheaper history only, so the
// trellis may miss the optimum, but barely.
TEST(TrellisQuant, StaysCloseToTheOptimumOnDenserBlocks) {
  double excess = 0;
  int blocks = 0;
  auto at_most_ten = [](const std::vector<int16_t> &q) {
    return std::count_if(q.begin(), q.end(), [](int16_t v) { return v != 0; }) <= 10;
  };
  for_random_blocks({std::begin(kKinds), &kLuma8x8}, 0.45, at_most_ten,
                    [&](const Trial &t, const std::vector<int16_t> &levels) {
                      const int64_t optimum = t.brute_force_optimum();
                      if (optimum == 0) return;
                      excess += static_cast<double>(t.objective(levels) - optimum) / static_cast<double>(optimum);
                      blocks++;
                    });
  EXPECT_LT(excess / blocks, 0.001);
}

}  // namespace
