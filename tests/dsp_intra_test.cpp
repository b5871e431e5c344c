// Intra predictors, the 8x8 edge filter and the prediction-and-SAD kernels
// on neighbourhoods with known predictions.
#include <gtest/gtest.h>

#include <cstring>

#include "dsp_portable_table.h"

namespace oriel_ns {
namespace {

// An n of 0 gives true.
bool all_equal(const uint8_t *p, int n, int v) {
  for (int i = 0; i < n; i++)
    if (p[i] != v) return false;
  return true;
}

// With every neighbour equal to v, any directional, DC or plane mode has nothing but v to copy or
// average.
TEST(DspIntra, FlatNeighboursPredictFlatBlocksInEveryMode) {
  const DspFunctions &t = portable_table();
  for (int v : {0, 77, 255}) {
    uint8_t edge[64], dst[256];
    // The 64 bytes of v cover every neighbour layout used below.
    memset(edge, v, sizeof(edge));
    // Every predictor but DC-128 (the last of each family), plane included.
    for (int m = 0; m < 6; m++) {
      t.intra_pred_16x16[m](edge, dst);
      EXPECT_TRUE(all_equal(dst, 256, v)) << "16x16 mode " << m;
    }
    for (int m = 0; m < 11; m++) {
      t.intra_pred_8x8[m](edge, dst);
      EXPECT_TRUE(all_equal(dst, 64, v)) << "8x8 mode " << m;
      t.intra_pred_4x4[m](edge, edge + 1, dst);
      EXPECT_TRUE(all_equal(dst, 16, v)) << "4x4 mode " << m;
    }
    for (int m = 0; m < 6; m++) {
      t.intra_pred_8x8c[m](edge, dst);
      EXPECT_TRUE(all_equal(dst, 64, v)) << "chroma mode " << m;
    }
  }
}

// Left samples sit at edge+8 and top samples at edge+32. Each side runs 0 for eight samples, then
// 255.
TEST(DspIntra, PlanePredictionClipsStrongGradients) {
  const DspFunctions &t = portable_table();
  uint8_t edge[56] = {}, dst[256];
  // Steps from 0 to 255 halfway along the top row and the left column: the
  // plane overshoots far beyond both ends of the sample range.
  memset(edge + 8 + 8, 255, 8);
  memset(edge + 32 + 8, 255, 8);
  t.intra_pred_16x16[3](edge, dst);
  // The top-left corner clips to 0 and the bottom-right to 255. Mirrored gradients make the
  // top-right and bottom-left corners equal.
  EXPECT_EQ(dst[0], 0);
  EXPECT_EQ(dst[255], 255);
  EXPECT_EQ(dst[15], dst[15 * 16]);  // symmetric
}

// DC is (sum + 16) >> 5. Sixteen ones give (16 + 16) >> 5 = 1.
TEST(DspIntra, DcRoundsTheSumOfThirtyTwoNeighbours) {
  const DspFunctions &t = portable_table();
  uint8_t edge[56] = {}, dst[256];
  memset(edge + 8, 1, 16);  // sixteen left samples of 1, top 0
  t.intra_pred_16x16[2](edge, dst);
  EXPECT_TRUE(all_equal(dst, 256, 1));
  // Fifteen ones give (15 + 16) >> 5 = 0.
  edge[8] = 0;  // fifteen
  t.intra_pred_16x16[2](edge, dst);
  EXPECT_TRUE(all_equal(dst, 256, 0));
}

// Mode 4 averages each four-row half from its own left samples. Rows 0 to 3 see only zeros and
// rows 4 to 7 see only 200.
TEST(DspIntra, ChromaDcLeftKeepsTheHalvesApart) {
  const DspFunctions &t = portable_table();
  uint8_t edge[32] = {}, dst[64];
  memset(edge + 12, 200, 4);  // left[4..7]
  t.intra_pred_8x8c[4](edge, dst);
  EXPECT_TRUE(all_equal(dst, 32, 0));
  EXPECT_TRUE(all_equal(dst + 32, 32, 200));
}

TEST(DspIntra, EdgeFilterWithoutNeighboursAndWithPartialWishes) {
  const DspFunctions &t = portable_table();
  uint8_t left[8] = {10, 20, 30, 40, 50, 60, 70, 80};
  // top_buf[0] = 99 lies at top[-1]. None of the expected values below use it, so a read of it
  // would change them.
  uint8_t top_buf[17] = {99, 1, 5, 9, 13, 17, 21, 25, 29, 33, 37, 41, 45, 49, 53, 57, 61};
  const uint8_t *top = top_buf + 1;
  uint8_t out[33];
  // The 0xEE fill marks every byte the filter leaves unwritten.
  memset(out, 0xEE, sizeof(out));
  // Worked values: out[14] = (30 + 20 + 2) >> 2 = 13, out[16] = (3 + 5 + 2) >> 2 = 2, and out[23]
  // = (25 + 87 + 2) >> 2 = 28. out[24..32] repeat top[7].
  t.intra_8x8_filter_edge(left, top, 0, 7, out);
  EXPECT_EQ(out[14], (3 * left[0] + left[1] + 2) >> 2);
  EXPECT_EQ(out[16], (3 * top[0] + top[1] + 2) >> 2);
  EXPECT_EQ(out[23], (top[6] + 3 * top[7] + 2) >> 2);
  for (int i = 24; i <= 32; i++) EXPECT_EQ(out[i], top[7]) << i;

  memset(out, 0xEE, sizeof(out));
  t.intra_8x8_filter_edge(left, top, 15, 5, out);  // above-right wished without the top
  EXPECT_NE(out[14], 0xEE);
  for (int i = 16; i <= 32; i++) EXPECT_EQ(out[i], 0xEE) << i;
}

// The source is the mode-0 prediction itself, so mode 0 scores 0. The neighbours vary (i * 41 %
// 256), so the second mode must cost something.
TEST(DspIntra, SourceEqualToTheVerticalPredictionCostsNothingThere) {
  const DspFunctions &t = portable_table();
  uint8_t edge16[56], fenc[16 * 16];
  for (int i = 0; i < 56; i++) edge16[i] = (uint8_t)(i * 41 % 256);
  t.intra_pred_16x16[0](edge16, fenc);
  int32_t s3[3];
  t.intra_sad_x3_16x16(edge16, fenc, s3);
  EXPECT_EQ(s3[0], 0);
  EXPECT_GT(s3[1], 0);

  uint8_t edgec[32], pred[64], fenc8[8 * 8], fenc16[16 * 8];
  for (int i = 0; i < 32; i++) edgec[i] = (uint8_t)(i * 23 % 256);
  t.intra_pred_8x8c[2](edgec, pred);
  memcpy(fenc8, pred, 64);
  // fenc16 holds the same 8x8 block on rows 16 bytes apart; fenc8 holds it on rows 8 bytes apart.
  // Both kernels report mode 2 in slot 2.
  for (int y = 0; y < 8; y++) memcpy(fenc16 + 16 * y, pred + 8 * y, 8);
  int32_t s4[4];
  t.intra_sad_x3_8x8c(edgec, fenc8, s3);
  t.intra_sad_x4_8x8c(edgec, fenc16, s4);
  EXPECT_EQ(s3[2], 0);
  EXPECT_EQ(s4[2], 0);
  EXPECT_GT(s4[0], 0);
}

}  // namespace
}  // namespace oriel_ns
