// Chroma residual coding: which blocks are coded, the coded-block pattern,
// the mask codes and level records, and the reconstruction on the cases
// where the answer is known without redoing the arithmetic.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>

#include "chroma_residual.h"
#include "intra_support.h"

namespace oriel_ns {
namespace {

enum class Content { Same, Flat, Texture };

struct Plane {
  Content content;
  int offset;  // flat offset or texture amplitude
};

struct ChromaFixture {
  uint8_t source[3][64], prediction[3][64], destination[3][64];
  int16_t levels[3][kChromaPlaneLevels];
  MbCache cache{};
  MbDecision decision{};

  ChromaFixture(Plane cb, Plane cr, int seed) {
    std::mt19937 rng(seed);
    const Plane planes[3] = {{}, cb, cr};
    for (int p = 1; p < 3; p++) {
      for (int i = 0; i < 64; i++) {
        prediction[p][i] = static_cast<uint8_t>(100 + rng() % 40);
        int s = prediction[p][i];
        if (planes[p].content == Content::Flat) s += planes[p].offset;
        if (planes[p].content == Content::Texture) s += static_cast<int>(rng() % (2 * planes[p].offset + 1)) - planes[p].offset;
        source[p][i] = static_cast<uint8_t>(s);
      }
      std::memcpy(destination[p], prediction[p], 64);
      std::memset(levels[p], 0x55, sizeof levels[p]);  // stale values that must not be read as levels
      // Neighbour codes (row 0, column 0) must survive; own codes must be rebuilt.
      cache.nz_mask[p] = ~uint64_t{0};
    }
  }

  void encode(int qp) {
    const uint8_t *src[3] = {nullptr, source[1], source[2]};
    const uint8_t *pred[3] = {nullptr, prediction[1], prediction[2]};
    uint8_t *dst[3] = {nullptr, destination[1], destination[2]};
    int16_t *lv[3] = {nullptr, levels[1], levels[2]};
    chroma_residual_encode(&decision, &cache, src, qp, dst, pred, lv);
  }
  int code(int p, int j) const {
    static const int bit[4] = {nz_bit(1, 1), nz_bit(1, 2), nz_bit(2, 1), nz_bit(2, 2)};
    return (cache.nz_mask[p] >> bit[j]) & 3;
  }
  bool dc_coded(int p) const { return (cache.nz_mask[p] >> kNzDcBit) & 1; }
  int max_error(int p) const {
    int e = 0;
    for (int i = 0; i < 64; i++) e = std::max(e, std::abs(destination[p][i] - source[p][i]));
    return e;
  }
};

constexpr uint64_t kNeighbourCodes = [] {
  uint64_t m = 0;
  for (int col = 0; col < 6; col++) m |= uint64_t{3} << nz_bit(0, col);
  for (int row = 1; row < 5; row++) m |= uint64_t{3} << nz_bit(row, 0);
  return m;
}();

TEST(IntraChromaResidual, CodesWhatThePlanesNeed) {
  build_portable_dsp();
  struct Case {
    const char *what;
    Plane cb, cr;
    int qp;
    int cbp;
    bool cb_dc, cr_dc, cb_ac, cr_ac;
    int max_error;  // bound on |reconstruction - source| of both planes
  };
  const Case cases[] = {
      {"both planes equal their prediction", {Content::Same, 0}, {Content::Same, 0}, 20, 0, false, false, false, false, 0},
      {"texture in Cb only", {Content::Texture, 40}, {Content::Same, 0}, 12, 2, true, false, true, false, 3},
      {"flat offset in Cr only: DC only", {Content::Same, 0}, {Content::Flat, 6}, 10, 1, false, true, false, false, 1},
      {"flat offset at a high QP: DC kept without reduction", {Content::Flat, 30}, {Content::Same, 0}, 40, 1, true, false, false, false, 12},
      {"texture in both planes", {Content::Texture, 30}, {Content::Texture, 30}, 20, 2, true, true, true, true, 8},
  };
  for (const Case &c : cases) {
    ChromaFixture f(c.cb, c.cr, 1);
    f.encode(c.qp);
    SCOPED_TRACE(c.what);
    EXPECT_EQ(f.cache.cbp_chroma, c.cbp);
    const bool want_dc[3] = {false, c.cb_dc, c.cr_dc}, want_ac[3] = {false, c.cb_ac, c.cr_ac};
    for (int p = 1; p < 3; p++) {
      EXPECT_EQ(f.cache.nz_mask[p] & kNeighbourCodes, kNeighbourCodes) << "plane " << p;
      EXPECT_EQ(f.dc_coded(p), want_dc[p]) << "plane " << p;
      bool any_ac = false;
      for (int j = 0; j < 4; j++) {
        const int code = f.code(p, j);
        ASSERT_TRUE(code == 0 || code == 1) << "plane " << p << " block " << j;
        bool stored = false;
        for (int i = 1; i < 16; i++) stored |= f.levels[p][4 + 16 * j + i] != 0;
        if (code) {
          EXPECT_TRUE(stored) << "a coded block has levels, plane " << p << " block " << j;
        }
        any_ac |= code != 0;
      }
      EXPECT_EQ(any_ac, want_ac[p]) << "plane " << p;
      if (!want_dc[p] && !want_ac[p]) {
        EXPECT_EQ(std::memcmp(f.destination[p], f.prediction[p], 64), 0) << "uncoded plane " << p << " keeps its prediction";
      }
      if (want_dc[p]) {
        const bool any_dc_level = f.levels[p][0] || f.levels[p][1] || f.levels[p][2] || f.levels[p][3];
        EXPECT_TRUE(any_dc_level) << "plane " << p;
      }
      EXPECT_LE(f.max_error(p), c.max_error) << "plane " << p;
    }
  }
}

// A flat offset puts the same DC into all four blocks: only the first DC
// level is nonzero, and the record keeps it at position 0.
TEST(IntraChromaResidual, FlatPlaneCodesOnlyTheFirstDcLevel) {
  build_portable_dsp();
  ChromaFixture f({Content::Flat, 9}, {Content::Same, 0}, 3);
  f.encode(16);
  EXPECT_NE(f.levels[1][0], 0);
  EXPECT_EQ(f.levels[1][1], 0);
  EXPECT_EQ(f.levels[1][2], 0);
  EXPECT_EQ(f.levels[1][3], 0);
}

// Top half brighter than the bottom half: a vertical DC frequency, which the
// record holds third (after DC and the horizontal frequency); left against
// right gives the horizontal one, held second.
TEST(IntraChromaResidual, DcLevelsFollowTheStandardsOrder) {
  build_portable_dsp();
  for (bool vertical : {true, false}) {
    ChromaFixture f({Content::Same, 0}, {Content::Same, 0}, 5);
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++) {
        const bool first_half = vertical ? y < 4 : x < 4;
        f.prediction[1][8 * y + x] = 100;
        f.destination[1][8 * y + x] = 100;
        f.source[1][8 * y + x] = first_half ? 120 : 100;
      }
    f.encode(20);
    SCOPED_TRACE(vertical ? "vertical" : "horizontal");
    EXPECT_GT(f.levels[1][0], 0);
    EXPECT_EQ(f.levels[1][vertical ? 2 : 1], f.levels[1][0]);
    EXPECT_EQ(f.levels[1][vertical ? 1 : 2], 0);
    EXPECT_EQ(f.levels[1][3], 0);
  }
}

}  // namespace
}  // namespace oriel_ns
