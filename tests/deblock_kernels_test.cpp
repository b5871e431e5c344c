// The portable filter kernels on hand-worked edges, the threshold tables at
// their clipping points and the boundary strengths of inter blocks.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>

#include "common/deblock_kernels.h"
#include "dsp_portable_table.h"

namespace oriel_ns {
namespace {

using Line = std::array<uint8_t, 8>;  // p3 p2 p1 p0 | q0 q1 q2 q3

// A 16x16 picture of the same line repeated over every row, the edge between
// columns 3 and 4; the kernel under test filters the vertical edge.
struct EdgePicture {
  uint8_t pix[16 * 16];
  explicit EdgePicture(const Line &line) {
    for (int y = 0; y < 16; y++) std::memcpy(pix + 16 * y, line.data(), 8);
  }
  uint8_t *q0() { return pix + 4; }
  Line row(int y) const {
    Line l;
    std::memcpy(l.data(), pix + 16 * y, 8);
    return l;
  }
};

TEST(DeblockKernels, TablesClipTheirIndexes) {
  struct Case {
    int index, alpha, beta;
    std::array<int, 4> tc0;
  };
  const Case cases[] = {
      {-12, 0, 0, {-1, 0, 0, 0}}, {-1, 0, 0, {-1, 0, 0, 0}}, {15, 0, 0, {-1, 0, 0, 0}},
      {16, 4, 2, {-1, 0, 0, 0}},  {17, 4, 2, {-1, 0, 0, 1}}, {36, 50, 11, {-1, 2, 3, 4}},
      {51, 255, 18, {-1, 13, 17, 25}}, {63, 255, 18, {-1, 13, 17, 25}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(deblock_alpha(c.index), c.alpha) << c.index;
    EXPECT_EQ(deblock_beta(c.index), c.beta) << c.index;
    for (int bs = 0; bs < 4; bs++) EXPECT_EQ(deblock_tc0(c.index)[bs], c.tc0[bs]) << c.index << " bS " << bs;
  }
}

TEST(DeblockKernels, LumaFiltersMatchHandWorkedLines) {
  const DspFunctions &t = portable_table();
  const Line step = {60, 60, 60, 60, 70, 70, 70, 70};
  struct Case {
    const char *what;
    int alpha, beta, tc0;  // tc0 < -1: strong filter
    Line in, out;
  };
  const Case cases[] = {
      {"normal, both sides smooth", 40, 10, 2, step, {60, 60, 62, 64, 66, 68, 70, 70}},
      {"normal, tc0 0 moves only p0 and q0", 40, 10, 0, step, {60, 60, 60, 62, 68, 70, 70, 70}},
      {"normal, step not below alpha", 10, 10, 2, step, step},
      {"normal, tc0 -1 leaves the lines", 40, 10, -1, step, step},
      {"normal, rough q side", 40, 4, 1, {60, 60, 60, 60, 70, 72, 76, 70},
       {60, 60, 61, 62, 68, 72, 76, 70}},
      {"strong, small step", 80, 10, -2, step, {60, 61, 63, 64, 66, 68, 69, 70}},
      {"strong, step too big for the long taps", 12, 10, -2, step, {60, 60, 60, 63, 68, 70, 70, 70}},
  };
  for (const Case &c : cases) {
    EdgePicture pic(c.in);
    const int8_t tc[4] = {(int8_t)c.tc0, (int8_t)c.tc0, (int8_t)c.tc0, (int8_t)c.tc0};
    if (c.tc0 < -1)
      t.deblock_luma_intra_vedge(pic.q0(), 16, c.alpha, c.beta);
    else
      t.deblock_luma_vedge(pic.q0(), 16, c.alpha, c.beta, tc);
    for (int y = 0; y < 16; y++) EXPECT_EQ(pic.row(y), c.out) << c.what << ", line " << y;
  }
}

TEST(DeblockKernels, EachTcEntryGovernsItsOwnLines) {
  const DspFunctions &t = portable_table();
  const Line step = {60, 60, 60, 60, 70, 70, 70, 70};
  const int8_t tc[4] = {-1, 2, 0, -1};
  EdgePicture luma(step);
  t.deblock_luma_vedge(luma.q0(), 16, 40, 10, tc);
  for (int y = 0; y < 16; y++) EXPECT_EQ(luma.row(y) != step, tc[y / 4] >= 0) << "luma line " << y;

  // Chroma tc already includes the +1: an entry of 0 or less filters nothing.
  EdgePicture chroma(step);
  t.deblock_chroma_vedge(chroma.q0(), 16, 40, 10, tc);
  for (int y = 0; y < 8; y++) EXPECT_EQ(chroma.row(y) != step, tc[y / 2] > 0) << "chroma line " << y;
  for (int y = 8; y < 16; y++) EXPECT_EQ(chroma.row(y), step) << "chroma touches 8 lines only";
  EXPECT_EQ(chroma.row(2), (Line{60, 60, 60, 62, 68, 70, 70, 70}));

  EdgePicture strong(step);
  t.deblock_chroma_intra_vedge(strong.q0(), 16, 40, 10);
  EXPECT_EQ(strong.row(7), (Line{60, 60, 60, 63, 68, 70, 70, 70}));
  EXPECT_EQ(strong.row(8), step);
}

// The horizontal kernels must do to columns exactly what the vertical ones
// do to rows.
TEST(DeblockKernels, HorizontalFormsAreTheTransposedVerticalForms) {
  const DspFunctions &t = portable_table();
  std::mt19937 rng(7);
  for (int trial = 0; trial < 50; trial++) {
    uint8_t v[32 * 32], h[32 * 32];
    for (int i = 0; i < 32 * 32; i++) v[i] = static_cast<uint8_t>(100 + rng() % 24);
    for (int y = 0; y < 32; y++)
      for (int x = 0; x < 32; x++) h[32 * x + y] = v[32 * y + x];
    const int8_t tc[4] = {static_cast<int8_t>(rng() % 5 - 1), 1, static_cast<int8_t>(rng() % 4), 3};
    const int alpha = 8 + rng() % 30, beta = 2 + rng() % 10;
    uint8_t *pv = v + 32 * 8 + 8, *ph = h + 32 * 8 + 8;
    switch (trial % 4) {
      case 0: t.deblock_luma_vedge(pv, 32, alpha, beta, tc), t.deblock_luma_hedge(ph, 32, alpha, beta, tc); break;
      case 1: t.deblock_chroma_vedge(pv, 32, alpha, beta, tc), t.deblock_chroma_hedge(ph, 32, alpha, beta, tc); break;
      case 2: t.deblock_luma_intra_vedge(pv, 32, alpha, beta), t.deblock_luma_intra_hedge(ph, 32, alpha, beta); break;
      case 3: t.deblock_chroma_intra_vedge(pv, 32, alpha, beta), t.deblock_chroma_intra_hedge(ph, 32, alpha, beta); break;
    }
    for (int y = 0; y < 32; y++)
      for (int x = 0; x < 32; x++) ASSERT_EQ(h[32 * x + y], v[32 * y + x]) << "trial " << trial;
  }
}

// Grids as the macroblock cache holds them: codes at 2 bits per cell of a
// 5x6 grid, references and vectors on a 5x8 grid, row 0 / column 0 the
// neighbours.
struct StrengthGrids {
  uint64_t nz = 0;
  int8_t ref[40] = {};
  int16_t mv[40][2] = {};
  void code(int row, int col, uint64_t c) { nz |= c << (2 * (6 * row + col)); }
  std::array<std::array<uint8_t, 16>, 2> strengths() const {
    uint8_t bs[2][16];
    const uint32_t halves[2] = {static_cast<uint32_t>(nz), static_cast<uint32_t>(nz >> 32)};
    portable_table().deblock_strength(bs, halves, ref, mv);
    std::array<std::array<uint8_t, 16>, 2> out;
    for (int d = 0; d < 2; d++) std::memcpy(out[d].data(), bs[d], 16);
    return out;
  }
};

TEST(DeblockKernels, StrengthsFromCoefficientsReferencesAndVectors) {
  {  // a coded block marks the edges on both of its sides
    StrengthGrids g;
    g.code(2, 2, 1);  // block x 1, y 1
    const auto bs = g.strengths();
    for (int e = 0; e < 4; e++)
      for (int p = 0; p < 4; p++) {
        const int want = p == 1 && (e == 1 || e == 2) ? 2 : 0;
        EXPECT_EQ(bs[0][4 * e + p], want) << "vertical edge " << e << " pos " << p;
        EXPECT_EQ(bs[1][4 * e + p], want) << "horizontal edge " << e << " pos " << p;
      }
  }
  {  // the neighbour's codes in row 0 and column 0 reach edge 0 only
    StrengthGrids g;
    g.code(3, 0, 1);
    g.code(0, 4, 1);
    const auto bs = g.strengths();
    EXPECT_EQ(bs[0][2], 2);
    EXPECT_EQ(bs[1][3], 2);
    EXPECT_EQ(bs[0][4 + 2], 0);
    EXPECT_EQ(bs[1][4 + 3], 0);
  }
  struct VectorCase {
    int dx, dy, ref;
    int want;
  };
  const VectorCase vector_cases[] = {{3, 0, 0, 0}, {4, 0, 0, 1}, {0, -4, 0, 1}, {-3, 3, 0, 0}, {0, 0, 1, 1}};
  for (const VectorCase &c : vector_cases) {
    StrengthGrids g;
    const int q = 8 * 1 + 1;  // block (0, 0); its left neighbour is cell 8
    g.mv[q][0] = static_cast<int16_t>(c.dx);
    g.mv[q][1] = static_cast<int16_t>(c.dy);
    g.ref[q] = static_cast<int8_t>(c.ref);
    const auto bs = g.strengths();
    EXPECT_EQ(bs[0][0], c.want) << c.dx << "," << c.dy << " ref " << c.ref;  // against the left neighbour
    EXPECT_EQ(bs[1][0], c.want) << c.dx << "," << c.dy << " ref " << c.ref;  // against the top neighbour
    EXPECT_EQ(bs[0][4], c.want) << "inner edge to block (1, 0)";
  }
}

TEST(DeblockKernels, UnpacksTheNonzeroGridByRows) {
  StrengthGrids g;
  g.code(0, 5, 3);
  g.code(4, 0, 2);
  g.code(2, 3, 1);
  const uint32_t halves[2] = {static_cast<uint32_t>(g.nz), static_cast<uint32_t>(g.nz >> 32)};
  uint8_t out[5][8] = {};
  portable_table().nnz_unpack(halves, out);
  for (int r = 0; r < 5; r++)
    for (int c = 0; c < 6; c++) {
      const int want = r == 0 && c == 5 ? 3 : r == 4 && c == 0 ? 2 : r == 2 && c == 3 ? 1 : 0;
      EXPECT_EQ(out[r][c], want) << r << "," << c;
    }
}

}  // namespace
}  // namespace oriel_ns
