/*
 * Checks the residual block writer bit for bit against fixed expected codes, and reads random and
 * edge-case blocks back with the test's own reader to show that no level, count or bit is lost.
 * The fixture fills g_dsp and the level tables, then opens a bit writer of 1 << 16 before each
 * test; take_bits drains the output so each write is compared on its own. Blocks are int16 arrays
 * in scan order, sized by category through kBlockSize. The table index picks the code table, which
 * the reader names by nC. The neighbour test writes through cavlc_write_block, which takes its
 * table from a macroblock cache instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "bitwriter.h"
#include "cavlc.h"
#include "cavlc_reader.h"
#include "common/dsp.h"
#include "mb_context_types.h"
#include "written_bits.h"

using namespace oriel_ns;
using cavlc_test::Bits;

namespace {

class ResidualBench : public ::testing::Test {
 public:
  BitWriter bw{};
  void SetUp() override {
    setup_dsp_c(&g_dsp);
    cavlc_init_level_tables();
    bitwriter_init(&bw, 1 << 16);
  }
  void TearDown() override { bitwriter_free(&bw); }

  // Everything written since the last call, as '0' and '1'.
  std::string take_bits() { return take_written_bits(&bw); }
};

// One expected encoding: category selects the block size, table the code table, and bits is the
// whole output of one write.
struct CodeCase {
  const char *name;
  int category, table;
  std::vector<int16_t> levels;  // scan order, zero-filled to the block size
  const char *bits;             // spaces only separate the elements
};

void PrintTo(const CodeCase &c, std::ostream *os) { *os << c.name; }

// Coefficients per block, indexed by the category constants; shorter case lists are zero-padded to
// this size before writing.
constexpr int kBlockSize[5] = {16, 15, 16, 4, 15};

class ResidualCodes : public ResidualBench, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(ResidualCodes, MatchTheStandardsCodes) {
  const CodeCase &c = GetParam();
  std::vector<int16_t> levels = c.levels;
  // Cases list levels only up to the last nonzero one; the resize adds the trailing zeros, so an
  // empty list becomes an all-zero block.
  levels.resize(size_t(kBlockSize[c.category]), 0);
  cavlc_write_residual(&bw, c.category, c.table, levels.data());
  // The expected strings keep spaces between syntax elements for reading; without_spaces removes
  // them before the exact comparison.
  EXPECT_EQ(take_bits(), without_spaces(c.bits));
}

// In the first case the nonzero levels in reverse scan order are 1, 1, -1, -1, 3: three trailing
// ones give the sign bits 001, the levels -1 and 3 follow, total_zeros is 4 (indices 0, 3, 4 and
// 7), and the run_before codes close the block.
const CodeCase kCodeCases[] = {
    {"three trailing ones, then levels and runs", kCavlcLuma4x4, 0, {0, 3, -1, 0, 0, -1, 1, 0, 1},
     "0000100 001 01 0010 110 10 11 01 1"},
    {"empty block, nC 0", kCavlcLuma4x4, 0, {}, "1"},
    {"empty block, nC 8 and above", kCavlcLumaAc, 3, {}, "000011"},
    {"empty chroma DC", kCavlcChromaDc, 4, {}, "01"},
    {"full chroma DC writes no total_zeros", kCavlcChromaDc, 4, {1, -1, 1, 1}, "0000000 001 1"},
    {"chroma DC with one coefficient", kCavlcChromaDc, 4, {0, 0, -2}, "000111 01 001"},
    {"more than ten coefficients start at suffixLength 1", kCavlcLuma4x4, 0, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
     "000000000001111 10 010 010 010 010 010 010 010 010 010 010 0000"},
    {"the reduced first level raises suffixLength by its real size", kCavlcLuma4x4, 0, {4, 4},
     "00000111 00001 0110 111"},
    {"full AC block writes no total_zeros", kCavlcLumaAc, 0, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
     "0000000000001100 000 1 10 10 10 10 10 10 10 10 10 10 10"},
    {"level prefix 14 with a 4-bit suffix", kCavlcLuma4x4, 0, {9}, "000101 00000000000000 1 0000 1"},
    {"level prefix 15 with a 12-bit suffix", kCavlcLuma4x4, 0, {17}, "000101 000000000000000 1 000000000000 1"},
    {"single coefficient writes no run_before", kCavlcLuma4x4, 0, {0, 0, 0, 0, 0, -1}, "01 1 00011"},
    {"nC 2..3 table", kCavlcLuma4x4, 1, {1}, "10 0 1"},
    {"nC 4..7 table", kCavlcLumaDc, 2, {0, 1, 1}, "1101 00 110 1"},
    {"nC 8 and above: fixed-length token", kCavlcLuma4x4, 3, {5, 0, -1}, "000101 1 0000001 110 0"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ResidualCodes, ::testing::ValuesIn(kCodeCases));

// suffix_length is the value going in, next_suffix_length the one the call must return after
// writing bits.
struct EscapeCase {
  int suffix_length, level;
  const char *bits;
  int next_suffix_length;
};

TEST_F(ResidualBench, LevelEscapesUseLongPrefixes) {
  // For {3, -100} the levelCode is 2 * 100 - 1 = 199; at suffixLength 3 that reaches 15 << 3 =
  // 120, so the prefix is 15 and the 12-bit suffix is 199 - 120 = 79; 100 is above the threshold
  // 24, so suffixLength becomes 4.
  const EscapeCase cases[] = {
      // levelCode 4126 at suffixLength 0 needs prefix 16 and a 13-bit suffix.
      {0, 2064, "0000000000000000 1 0000000000000", 2},
      {0, 2063, "000000000000000 1 111111111110", 2},
      {3, -100, "000000000000000 1 000001001111", 4},
      {6, 70, "001 001010", 6},
      {1, -65, "000000000000000 1 000001100011", 2},
  };
  // For {6, 70} the levelCode is 2 * 69 = 138 = 2 * 64 + 10: prefix 2 as 001, suffix 10 in six
  // bits, and suffixLength stays 6.
  for (const EscapeCase &c : cases) {
    EXPECT_EQ(cavlc_write_level_escape(&bw, c.suffix_length, c.level), c.next_suffix_length)
        << c.suffix_length << " " << c.level;
    EXPECT_EQ(take_bits(), without_spaces(c.bits)) << c.suffix_length << " " << c.level;
  }
}

// Random blocks of every category and table come back from the test's own
// reader unchanged, with nothing left over.
TEST_F(ResidualBench, RandomBlocksReadBack) {
  // The fixed seed draws the same blocks every run: 17 category and table pairs at 400 blocks
  // each, 6800 in all.
  std::mt19937 rng(7);
  // The reader's nC for each table index; the chroma DC neighbour case below also reads with -1.
  const int nc_of_table[5] = {0, 2, 4, 8, -1};
  for (int category = 0; category < 5; category++) {
    for (int table = 0; table < 5; table++) {
      // Chroma DC is paired only with table 4, and table 4 only with chroma DC; every other
      // pairing is skipped.
      if ((category == kCavlcChromaDc) != (table == 4)) continue;
      for (int k = 0; k < 400; k++) {
        std::vector<int16_t> levels(size_t(kBlockSize[category]), 0);
        // density 1 to 4 keeps a coefficient when rng() % 4 < density, so density 4 fills every
        // position and density 1 about a quarter.
        const unsigned density = 1 + rng() % 4;
        for (int16_t &l : levels) {
          if (rng() % 4 >= density) continue;
          const unsigned size = rng() % 16;
          // Mostly small levels, some beyond the level table, a few escapes.
          const int magnitude = 1 + int(rng() % (size < 11 ? 3 : size < 15 ? 80 : 5000));
          l = int16_t(rng() % 2 ? magnitude : -magnitude);
        }
        const int total = cavlc_write_residual(&bw, category, table, levels.data());
        Bits in(take_bits());
        const cavlc_test::Residual r = cavlc_test::read_residual(in, nc_of_table[table], kBlockSize[category]);
        ASSERT_EQ(std::vector<int>(levels.begin(), levels.end()), r.levels)
            << "category " << category << " table " << table;
        // The reader must use up every bit the writer produced, so the writer cannot have emitted
        // bits the reader could not place.
        ASSERT_EQ(in.left(), 0u);
        // The writer's return value must equal the coefficient count the reader decoded.
        ASSERT_EQ(total, r.total);
      }
    }
  }
}

// suffixLength rises after a level above its threshold (3, 6, 12, 24, 48 at
// suffixLength 1 to 5; from 0 it becomes 1, or 2 above 3), never after one
// at it. Levels at and beside each threshold, then levels whose codes depend
// on the suffixLength that follows, come back from the reader unchanged.
TEST_F(ResidualBench, LevelsAtTheSuffixLengthThresholdsReadBack) {
  struct Threshold {
    std::vector<int> before;  // coded first: they bring suffixLength to the threshold's
    int threshold;
    int after;  // levels of 2 coded after: eleven levels or more start at suffixLength 1
  };
  // The before levels climb one threshold each: 2 takes suffixLength from 0 to 1, 4 to 2, 7 to 3,
  // 13 to 4 and 25 to 5, so the tested level starts where its listed threshold applies; with no
  // before levels, after 9 leaves ten coefficients (start at 0) and after 10 leaves eleven (start
  // at 1).
  const Threshold thresholds[] = {
      {{}, 3, 2},  {{}, 3, 9},      {{}, 3, 10},         {{2}, 3, 2},
      {{4}, 6, 2}, {{4, 7}, 12, 2}, {{4, 7, 13}, 24, 2}, {{4, 7, 13, 25}, 48, 2},
  };
  for (const Threshold &t : thresholds) {
    for (int level :
         {t.threshold - 1, t.threshold, t.threshold + 1, -t.threshold + 1, -t.threshold, -t.threshold - 1}) {
      std::vector<int> coded = t.before;
      coded.push_back(level);
      // The levels of 2 are coded at whatever suffixLength the tested level left, so a wrong step
      // changes their codes and the readback fails.
      coded.insert(coded.end(), size_t(t.after), 2);
      // The block holds them in scan order, the last coded first.
      std::vector<int16_t> levels(16, 0);
      std::copy(coded.rbegin(), coded.rend(), levels.begin());
      cavlc_write_residual(&bw, kCavlcLuma4x4, 0, levels.data());
      Bits in(take_bits());
      // Table 0 of the luma 4x4 category is read back with nC 0.
      const cavlc_test::Residual r = cavlc_test::read_residual(in, 0, 16);
      EXPECT_EQ(std::vector<int>(levels.begin(), levels.end()), r.levels)
          << "level " << level << " at threshold " << t.threshold << " after " << t.before.size() << " levels";
      EXPECT_EQ(in.left(), 0u);
    }
  }
}

// nC comes from the left and top blocks' counts, each only when present.
struct NeighbourCase {
  const char *name;
  // pos is the block's bit position in nz_mask, where each block takes two bits.
  int category, plane, pos;
  uint64_t left_code, top_code;
  int left_count, top_count;
  // The nC the reader must use; the block is read back correctly only if the writer picked the
  // table for this nC.
  int nc;
};

TEST_F(ResidualBench, BlockTakesItsTableFromTheNeighbours) {
  // With both neighbours present nC is (left + top + 1) >> 1: 3 and 4 give 4, 1 and 2 give 2, 2
  // and 12 give 7, 11 and 5 give 8. With one absent the other's count is used; with both absent nC
  // is 0 whatever the stored counts. An empty neighbour is present with count 0: (0 + 1 + 1) >> 1
  // = 1.
  const NeighbourCase cases[] = {
      {"both absent", kCavlcLuma4x4, 0, 14, kNzAbsent, kNzAbsent, 7, 7, 0},
      {"left absent", kCavlcLuma4x4, 0, 14, kNzAbsent, kNzCoded, 9, 5, 5},
      {"top absent", kCavlcLuma4x4, 0, 14, kNzCoded, kNzAbsent, 9, 5, 9},
      {"both present", kCavlcLuma4x4, 0, 14, kNzCoded, kNzCoded, 3, 4, 4},
      {"both present, low", kCavlcLuma4x4, 0, 14, kNzCoded, kNzCoded, 1, 2, 2},
      {"one empty neighbour", kCavlcLuma4x4, 0, 14, kNzNone, kNzCoded, 0, 1, 1},
      {"inner block", kCavlcLuma4x4, 0, 30, kNzCoded, kNzCoded, 16, 16, 16},
      {"luma DC takes block 0's neighbours", kCavlcLumaDc, 0, kNzDcBit, kNzCoded, kNzAbsent, 6, 0, 6},
      {"luma AC", kCavlcLumaAc, 0, 16, kNzCoded, kNzCoded, 2, 12, 7},
      {"chroma AC", kCavlcChromaAc, 1, 28, kNzCoded, kNzCoded, 11, 5, 8},
      {"chroma DC ignores its neighbours", kCavlcChromaDc, 2, kNzDcBit, kNzCoded, kNzCoded, 16, 16, -1},
  };
  for (const NeighbourCase &c : cases) {
    // Each case runs once with the block marked coded in the mask and once without.
    for (bool coded : {true, false}) {
      MbCache cache{};
      CavlcWriter w{};
      w.mb_cache = &cache;
      w.writer = &bw;
      // Luma DC sits at kNzDcBit, so its neighbours are read around slot 14 instead of its own
      // position.
      const int at = c.category == kCavlcLumaDc ? 14 : c.pos;
      // The left neighbour's two bits sit 2 below the block and the top's 12 below; for at 14 that
      // is bits 12 and 2, and the count cache entries at/2 - 1 and at/2 - 6 are 6 and 1.
      cache.nz_mask[c.plane] = c.left_code << (at - 2) | c.top_code << (at - 12);
      // Without this bit the writer emits an empty block even though the levels hold 1 and -3.
      if (coded) cache.nz_mask[c.plane] |= kNzCoded << c.pos;
      cache.nz_count_cache[c.plane][at / 2 - 1] = uint8_t(c.left_count);
      cache.nz_count_cache[c.plane][at / 2 - 6] = uint8_t(c.top_count);
      std::vector<int16_t> levels(size_t(kBlockSize[c.category]), 0);
      // Two nonzero levels, so a coded block totals 2.
      levels[0] = 1;
      levels[2] = -3;
      cavlc_write_block(&w, c.category, c.plane, c.pos, levels.data());

      Bits in(take_bits());
      const cavlc_test::Residual r = cavlc_test::read_residual(in, c.nc, kBlockSize[c.category]);
      const int expected_total = coded ? 2 : 0;
      EXPECT_EQ(r.total, expected_total) << c.name;
      EXPECT_EQ(in.left(), 0u) << c.name;
      // The block's own two mask bits must still read 1 when coded and 0 when not.
      EXPECT_EQ((cache.nz_mask[c.plane] >> c.pos) & 3, uint64_t(coded)) << c.name;
      // The block's count cache entry records the total it wrote, 0 when uncoded.
      EXPECT_EQ(cache.nz_count_cache[c.plane][c.pos / 2], expected_total) << c.name;
    }
  }
}

}  // namespace
