// The bit-cost estimate's own tables and the values it records; how its
// element costs follow the writer is checked on random macroblocks by the
// entropy tests.
#include "cabac_cost.h"

#include <gtest/gtest.h>

#include <cmath>

#include "geometry.h"
#include "intra_support.h"
#include "mb_context_types.h"

using namespace oriel_ns;

namespace {

TEST(CabacCostTables, BinCostsFollowTheProbabilityModel) {
  const double alpha = std::pow(0.01875 / 0.5, 1.0 / 63);
  for (int i = 0; i < 128; i++) {
    const double p_lps = 0.5 * std::pow(alpha, 63 - (i >> 1));
    const double bits = -std::log2(i & 1 ? p_lps : 1 - p_lps) * 256;
    // Entry 123 lies 0.003 off the rounding boundary and holds the upper value.
    EXPECT_EQ(cabac_bin_cost_table[i], i == 123 ? 295 : std::lround(bits)) << "entry " << i;
  }
}

TEST(CabacCostTables, ExpGolombLengthsOfLargeValuesTakeTheHighByte) {
  struct {
    uint32_t x;
    int bits;
  } cases[] = {{1, 1}, {2, 3}, {3, 3}, {4, 5}, {255, 15}, {256, 17}, {511, 17}, {512, 19}, {65535, 31}};
  for (auto c : cases) EXPECT_EQ(exp_golomb_length(c.x), c.bits) << c.x;
  // An order-3 suffix of 0 (a vector difference of 9) takes four bits.
  CabacCostState s{};
  cabac_cost_ueg_suffix(&s, 3, 0);
  EXPECT_EQ(s.cost_accum, 4 * 256);
}

// Later partitions of the same candidate read the differences an estimate
// records, saturated at 66 like the writer's.
TEST(CabacCostMvd, DifferencesAreRecordedForTheWholePartition) {
  build_portable_dsp();
  cabac_cost_tables_init();
  MbCache cache{};
  for (int8_t &r : cache.ref_cache[0]) r = kRefAbsent;
  for (int row = 1; row <= 4; row++)
    for (int col = 1; col <= 4; col++) {
      cache.ref_cache[0][grid8(row, col)] = 0;
      cache.mv_cache[0][grid8(row, col)] = col <= 2 ? MotionVector(300, -5) : MotionVector(-7, 66);
    }
  cache.partition = kPart8x16;
  CabacCostState s{};
  s.cache = &cache;
  cabac_cost_mvd_8x16(&s, grid6(1, 1), grid8(1, 1));
  cabac_cost_mvd_8x16(&s, grid6(1, 3), grid8(1, 3));
  EXPECT_GT(s.cost_accum, 0);
  for (int row = 1; row <= 4; row++)
    for (int col = 1; col <= 4; col++) {
      // No neighbour outside: the left partition is predicted as (0, 0), the
      // right one from the left partition.
      const uint8_t *d = cache.mvd_cache[0][grid6(row, col)];
      EXPECT_EQ(d[0], 66) << row << "," << col;
      EXPECT_EQ(d[1], col <= 2 ? 5 : 66) << row << "," << col;
    }
}

}  // namespace
