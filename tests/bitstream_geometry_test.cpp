/*
 * Checks EncSizeAndPos, which derives macroblock counts, the width of the last column and height
 * of the last row, per-plane sizes and 64-byte-aligned per-macroblock lookup tables from the luma
 * and chroma sizes. Also checks PartitionTree, a fixed table of 42 partition records with the
 * start index of each group, coefficient buffer offsets and two special records.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "geometry.h"

using namespace oriel_ns;

namespace {

TEST(Geometry, SizesAndPartialMacroblocks) {
  struct Case {
    int w, h;
    int mb_width, mb_height, last_col, last_row;
  } cases[] = {
      {1920, 1080, 120, 68, 16, 8},  // only the bottom row is partial
      {1366, 768, 86, 48, 6, 16},    // the last column is partial in every row
      {1280, 720, 80, 45, 16, 16},  {16, 16, 1, 1, 16, 16},
      {8, 8, 1, 1, 8, 8},  // smaller than one macroblock
      {33, 17, 3, 2, 1, 1},
  };
  for (const auto &c : cases) {
    // Luma size then chroma size; half-size chroma gives a subsample shift of 1 and 8-sample
    // chroma blocks.
    EncSizeAndPos g(c.w, c.h, c.w / 2, c.h / 2);
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    EXPECT_EQ(g.mb_width, c.mb_width);
    EXPECT_EQ(g.mb_height, c.mb_height);
    EXPECT_EQ(g.mb_count, c.mb_width * c.mb_height);
    EXPECT_EQ(g.last_col_width, c.last_col);
    EXPECT_EQ(g.last_row_height, c.last_row);
    EXPECT_EQ(g.plane_width[1], c.w / 2);
    EXPECT_EQ(g.log2_subsample[1], 1);
    EXPECT_EQ(g.block[2], 8);
    EXPECT_EQ(g.pad[0], 16);
    int partial = 0;
    for (int y = 0; y < g.mb_height; y++) {
      for (int x = 0; x < g.mb_width; x++) {
        int i = y * g.mb_width + x;
        ASSERT_EQ(g.row_index[y][x], i);
        ASSERT_EQ(g.mb_x[i], x);
        ASSERT_EQ(g.mb_y[i], y);
        int cw = x == g.mb_width - 1 ? c.last_col : 16;
        int rh = y == g.mb_height - 1 ? c.last_row : 16;
        ASSERT_EQ(g.col_width[x], cw);
        ASSERT_EQ(g.row_height[y], rh);
        ASSERT_EQ(g.mb_partial[i], cw != 16 || rh != 16);
        partial += g.mb_partial[i];
      }
    }
    // A partial column adds mb_height macroblocks and a partial row adds mb_width, and the corner
    // counts once. For 33x17 that is 2 + 3 - 1 = 4.
    int expected_partial = (c.last_col != 16 ? c.mb_height : 0) + (c.last_row != 16 ? c.mb_width : 0) -
                           (c.last_col != 16 && c.last_row != 16 ? 1 : 0);
    EXPECT_EQ(partial, expected_partial);
    // Every lookup table must start on a 64-byte boundary.
    for (void *p : {(void *)g.col_width, (void *)g.row_height, (void *)g.mb_x, (void *)g.mb_y,
                    (void *)g.row_index, (void *)g.mb_index, (void *)g.mb_partial})
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
  }
}

TEST(Geometry, FullSizeChromaHasNoSubsampling) {
  EncSizeAndPos g(64, 32, 64, 32);
  EXPECT_EQ(g.log2_subsample[1], 0);
  EXPECT_EQ(g.block[1], 16);
  EXPECT_EQ(g.pad[2], 16);
}

// Each group of records must tile its area exactly once, with consistent units.
TEST(PartitionTree, GroupsTileTheirArea) {
  PartitionTree t;
  ASSERT_EQ(t.record_count, 42);
  ASSERT_EQ(t.special_count, 2);
  struct Group {
    int first, count, x0, y0, size;
  };
  // The four 16x16 modes have 1, 2, 2 and 4 records and each covers the whole macroblock, as do
  // the sixteen 4x4 blocks. Each quadrant has the same four modes at 8x8.
  std::vector<Group> groups = {{t.mode_first[0], 1, 0, 0, 16},
                               {t.mode_first[1], 2, 0, 0, 16},
                               {t.mode_first[2], 2, 0, 0, 16},
                               {t.mode_first[3], 4, 0, 0, 16},
                               {t.first_4x4, 16, 0, 0, 16}};
  for (int q = 0; q < 4; q++) {
    // Bit 0 of q picks the column and bit 1 picks the row, so q = 3 is at (8, 8).
    int qx = (q & 1) * 8, qy = (q >> 1) * 8;
    groups.push_back({t.quadrant_first[q][0], 1, qx, qy, 8});
    groups.push_back({t.quadrant_first[q][1], 2, qx, qy, 8});
    groups.push_back({t.quadrant_first[q][2], 2, qx, qy, 8});
    groups.push_back({t.quadrant_first[q][3], 4, qx, qy, 8});
  }
  for (const auto &g : groups) {
    int covered[16][16] = {};
    for (int k = g.first; k < g.first + g.count; k++) {
      const PartitionRecord &r = t.records[k];
      EXPECT_EQ(r.x4 * 4, r.x);
      EXPECT_EQ(r.y4 * 4, r.y);
      EXPECT_EQ(r.w4 * 4, r.width);
      EXPECT_EQ(r.h4 * 4, r.height);
      EXPECT_EQ(r.area, r.width * r.height);
      EXPECT_EQ(r.grid6, 7 + r.x4 + 6 * r.y4);
      EXPECT_EQ(r.grid8, 9 + r.x4 + 8 * r.y4);
      // Each sample in the group's square must be covered exactly once and none outside it.
      for (int y = r.y; y < r.y + r.height; y++)
        for (int x = r.x; x < r.x + r.width; x++) covered[y][x]++;
    }
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 16; x++) {
        bool inside = x >= g.x0 && x < g.x0 + g.size && y >= g.y0 && y < g.y0 + g.size;
        ASSERT_EQ(covered[y][x], inside ? 1 : 0)
            << "group from record " << g.first << " at " << x << "," << y;
      }
  }
}

TEST(PartitionTree, IndicesOffsetsAndSpecialRecords) {
  PartitionTree t;
  EXPECT_EQ(t.first_16x16, 0);
  EXPECT_EQ(t.first_8x8, 5);
  EXPECT_EQ(t.first_4x4, 25);
  EXPECT_EQ(t.chroma_record, 41);
  const uint8_t mode_first[4] = {0, 1, 3, 5};
  const uint8_t quadrant_first[4][4] = {{5, 9, 11, 25}, {6, 13, 15, 29}, {7, 17, 19, 33}, {8, 21, 23, 37}};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(t.mode_first[i], mode_first[i]);
    for (int j = 0; j < 4; j++) EXPECT_EQ(t.quadrant_first[i][j], quadrant_first[i][j]) << i << "," << j;
  }
  // Record 12 has x4 = 0 and y4 = 1, so grid6 is 7 + 0 + 6 = 13 and grid8 is 9 + 0 + 8 = 17.
  const PartitionRecord &r12 = t.records[12];
  EXPECT_EQ(r12.x4, 0);
  EXPECT_EQ(r12.y4, 1);
  EXPECT_EQ(r12.grid6, 13);
  EXPECT_EQ(r12.grid8, 17);
  // Record 40 has x4 = 3 and y4 = 3, so grid6 is 7 + 3 + 18 = 28 and grid8 is 9 + 3 + 24 = 36. Its
  // offset is 1024 + 32 * 15 = 1504.
  const PartitionRecord &r40 = t.records[40];
  EXPECT_EQ(r40.x4, 3);
  EXPECT_EQ(r40.y4, 3);
  EXPECT_EQ(r40.grid6, 28);
  EXPECT_EQ(r40.grid8, 36);
  EXPECT_EQ(r40.coef_offset, 1504);

  // Offsets: 16x16 at 0, 8x8 blocks from 512 by 128, 4x4 blocks from 1024 by 32.
  EXPECT_EQ(t.records[0].coef_offset, 0);
  for (int k = 0; k < 4; k++) EXPECT_EQ(t.records[5 + k].coef_offset, 512 + 128 * k);
  for (int k = 0; k < 16; k++) EXPECT_EQ(t.records[25 + k].coef_offset, 1024 + 32 * k);
  // Records with no coefficient storage of their own hold -1.
  for (int k : {1, 2, 3, 4, 9, 24, 41}) EXPECT_EQ(t.records[k].coef_offset, -1) << k;

  // The chroma record is not in any tiled group, and its w4 * 4 does not equal its width.
  const PartitionRecord &c = t.records[41];
  EXPECT_EQ(c.w4, 4);
  EXPECT_EQ(c.h4, 4);
  EXPECT_EQ(c.width, 8);
  EXPECT_EQ(c.area, 64);

  // buffer_total[0] equals the end of the last 4x4 block's coefficients, 1024 + 32 * 16.
  EXPECT_EQ(t.buffer_total[0], 1536);
  EXPECT_EQ(t.buffer_total[1], 1904);
  EXPECT_EQ(t.buffer_total[2], 512);
  EXPECT_EQ(t.buffer_total[3], 384);
  EXPECT_EQ(t.special[0].width, 16);
  EXPECT_EQ(t.special[0].area, 256);
  EXPECT_EQ(t.special[0].coef_offset, 0);
  EXPECT_EQ(t.special[0].coef_count, 272);
  // special[1]'s 68 coefficients start at 1088, which is four times special[0]'s count of 272.
  EXPECT_EQ(t.special[1].width, 8);
  EXPECT_EQ(t.special[1].coef_offset, 1088);
  EXPECT_EQ(t.special[1].coef_count, 68);
  EXPECT_EQ(t.special[1].grid8, 9);
}

}  // namespace
