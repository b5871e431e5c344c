// Pixel metrics on blocks whose results are known in closed form.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dsp_portable_table.h"

namespace oriel_ns {
namespace {

// Two 32x32 planes at stride 32: a flat base and a copy with changes.
struct Pair {
  uint8_t a[32 * 32], b[32 * 32];
  // memset stores base as a byte, so every sample of both planes equals base.
  explicit Pair(int base = 100) {
    memset(a, base, sizeof(a));
    memset(b, base, sizeof(b));
  }
};

TEST(DspPixel, HadamardCostsOfConstantAndSinglePixelDifferences) {
  const DspFunctions &t = portable_table();
  // A constant difference c has only its DC coefficient, 16c, and satd reports half, 8|c|; sa8d at
  // 8x8 reports 16|c|. b = 100 - c stays within 0..255 for each c here.
  for (int c : {1, -1, 7, -100}) {
    Pair p;
    for (int i = 0; i < 32 * 32; i++) p.b[i] = (uint8_t)(100 - c);
    EXPECT_EQ(t.satd[PIXEL_4x4](p.a, 32, p.b, 32), 8 * abs(c)) << c;
    EXPECT_EQ(t.sa8d[PIXEL_8x8](p.a, 32, p.b, 32), 16 * abs(c)) << c;
  }
  Pair one;
  // A single unit difference spreads magnitude 1 over all 16 coefficients, so satd gives 16 / 2 =
  // 8, and sa8d gives 16 for the 8x8.
  one.b[0] = 101;
  EXPECT_EQ(t.satd[PIXEL_4x4](one.a, 32, one.b, 32), 8);
  EXPECT_EQ(t.sa8d[PIXEL_8x8](one.a, 32, one.b, 32), 16);
  Pair quadrants;
  // Puts a unit difference at row 3, column 5 of each of the four 8x8 quadrants, so the 16x16 sa8d
  // sums four 8x8 costs of 16 to 64.
  for (int q = 0; q < 4; q++) quadrants.b[(q / 2) * 8 * 32 + (q % 2) * 8 + 3 * 32 + 5] = 101;
  EXPECT_EQ(t.sa8d[PIXEL_16x16](quadrants.a, 32, quadrants.b, 32), 64);
}

TEST(DspPixel, IdenticalBlocksCostNothingAndOppositeExtremesCostMost) {
  const DspFunctions &t = portable_table();
  Pair same(37);
  for (int k = 0; k < 7; k++) {
    EXPECT_EQ(t.sad[k](same.a, 32, same.b, 32), 0);
    EXPECT_EQ(t.satd[k](same.a, 32, same.b, 32), 0);
    int32_t scores[4] = {-1, -1, -1, -1};
    // The four candidates start at offsets 0, 1, 32 and 33 of a flat plane, so every score must be
    // 0; the -1 starting values show each was written.
    t.sad_x4[k](same.a, same.b, same.b + 1, same.b + 32, same.b + 33, 32, scores);
    for (int s : scores) EXPECT_EQ(s, 0);
  }
  Pair extremes;
  memset(extremes.a, 255, sizeof(extremes.a));
  memset(extremes.b, 0, sizeof(extremes.b));
  EXPECT_EQ(t.sad[PIXEL_16x16](extremes.a, 32, extremes.b, 32), 256 * 255);
  EXPECT_EQ(t.ssd[PIXEL_16x16](extremes.a, 32, extremes.b, 32), 256 * 255 * 255);
  uint8_t fenc[16 * 8];
  memset(fenc, 255, sizeof(fenc));
  uint16_t sads[8];
  t.sad_hscan8_8x8(fenc, extremes.b, 32, sads);
  // fenc holds 255 at stride 16 against an all-zero reference, so each of the eight positions
  // scores 64 * 255 = 16320, which still fits in uint16_t.
  for (uint16_t s : sads) EXPECT_EQ(s, 16320);
}

TEST(DspPixel, WideScanFindsTheMatchAtDisplacementSixteen) {
  const DspFunctions &t = portable_table();
  uint8_t ref[8 * 40], fenc[16 * 8];
  for (int i = 0; i < 8 * 40; i++) ref[i] = (uint8_t)(i * 37 % 251);
  // fenc, at stride 16, is the 8x8 block of ref taken from column 16. The test expects result 8 of
  // the 16 to be the zero match and every other position to differ under the pattern.
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) fenc[y * 16 + x] = ref[y * 40 + 16 + x];
  uint16_t sads[16];
  t.sad_hscan16_8x8(fenc, ref, 40, sads);
  for (int i = 0; i < 16; i++) {
    if (i == 8) {
      EXPECT_EQ(sads[i], 0);
    } else {
      EXPECT_GT(sads[i], 0) << i;
    }
  }
}

TEST(DspPixel, PackedSadsEqualTheStrideSixteenOnes) {
  const DspFunctions &t = portable_table();
  uint8_t fenc16[16 * 8], fenc8[8 * 8], ref[24 * 12];
  for (int i = 0; i < 16 * 8; i++) fenc16[i] = (uint8_t)(i * 13 % 256);
  for (int y = 0; y < 8; y++) memcpy(fenc8 + 8 * y, fenc16 + 16 * y, 8);
  for (int i = 0; i < 24 * 12; i++) ref[i] = (uint8_t)(i * 29 % 256);
  int32_t a[4], b[4];
  // fenc16 at stride 16 and fenc8 packed at stride 8 hold the same 64 pixels; ref + 50 is row 2,
  // column 2 at stride 24.
  t.sad_x4[PIXEL_8x8](fenc16, ref, ref + 1, ref + 24, ref + 50, 24, a);
  t.sad_x4_8x8_packed(fenc8, ref, ref + 1, ref + 24, ref + 50, 24, b);
  EXPECT_EQ(std::vector<int32_t>(a, a + 4), std::vector<int32_t>(b, b + 4));
  // The -7 in the fourth score shows the three-reference kernels leave it untouched.
  int32_t c[4] = {0, 0, 0, -7}, d[4] = {0, 0, 0, -7};
  t.sad_x3[PIXEL_8x8](fenc16, ref, ref + 1, ref + 24, 24, c);
  t.sad_x3_8x8_packed(fenc8, ref, ref + 1, ref + 24, 24, d);
  EXPECT_EQ(std::vector<int32_t>(c, c + 4), std::vector<int32_t>(d, d + 4));
  EXPECT_EQ(d[3], -7);  // three references, three scores
}

TEST(DspPixel, MeanTruncatesAndFlatBlocksHaveNoDeviation) {
  const DspFunctions &t = portable_table();
  uint8_t pix[16 * 16] = {};
  pix[0] = 255;
  pix[17] = 255;
  pix[100] = 1;  // sum 511
  // 511 / 256 is 1.996, truncated to 1.
  EXPECT_EQ(t.mean_16x16(pix), 1);
  uint8_t flat[16 * 8];
  memset(flat, 90, sizeof(flat));
  EXPECT_EQ(t.mad_8x8(flat, 90), 0);
}

TEST(DspPixel, IntraCostOfASourceEqualToItsVerticalPrediction) {
  const DspFunctions &t = portable_table();
  // top points one past top_buf, so top_buf[0] is the sample before the top row. Each fenc row is
  // a copy of top, so score 0 must be exactly 0, and the other eight modes see a source that
  // differs from their prediction.
  uint8_t left[4] = {9, 200, 3, 77}, top_buf[9] = {50, 10, 20, 30, 40, 50, 60, 70, 80};
  const uint8_t *top = top_buf + 1;
  uint8_t fenc[16 * 4];
  for (int y = 0; y < 4; y++) memcpy(fenc + 16 * y, top, 4);
  int32_t scores[9];
  t.intra_satd_x9_4x4(left, top, fenc, scores);
  EXPECT_EQ(scores[0], 0);
  for (int m = 1; m < 9; m++) EXPECT_GT(scores[m], 0) << m;
}

}  // namespace
}  // namespace oriel_ns
