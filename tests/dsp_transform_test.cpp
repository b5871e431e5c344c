// Transforms and scans on inputs with known results.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dsp_portable_table.h"

namespace oriel_ns {
namespace {

TEST(DspTransform, ConstantResidualHasOnlyADcCoefficient) {
  const DspFunctions &t = portable_table();
  for (int r : {1, -3, 255, -255}) {
    uint8_t src[16 * 16], pred[16 * 16];
    // Either sign gives src minus pred equal to r in every sample: r = -3 puts a zero source over
    // a prediction of 3.
    memset(src, r > 0 ? r : 0, sizeof(src));
    memset(pred, r > 0 ? 0 : -r, sizeof(pred));
    int16_t c4[16], c8[64];
    t.dct4x4_sub(c4, src, 16, pred, 16);
    t.dct8x8_sub(c8, src, pred);
    // The DC term is the residual's block sum: r = 255 expects 16 * 255 = 4080 and 64 * 255 =
    // 16320.
    EXPECT_EQ(c4[0], 16 * r);
    EXPECT_EQ(c8[0], 64 * r);
    for (int i = 1; i < 16; i++) EXPECT_EQ(c4[i], 0) << r << " index " << i;
    for (int i = 1; i < 64; i++) EXPECT_EQ(c8[i], 0) << r << " index " << i;
  }
}

TEST(DspTransform, InverseOfADcOnlyBlockAddsAndClips) {
  const DspFunctions &t = portable_table();
  struct Case {
    int pred, dc, expect;
  };
  // A DC of 64k adds k to each predicted sample and clips: 250 + 10 becomes 255, 3 - 10 becomes 0.
  const Case cases[] = {{100, 64 * 5, 105}, {250, 64 * 10, 255}, {3, -64 * 10, 0}, {0, 64 * 255, 255}};
  for (const Case &c : cases) {
    uint8_t pred[4 * 8], dst[4 * 8];
    memset(pred, c.pred, sizeof(pred));
    int16_t coefs[16] = {(int16_t)c.dc};
    int16_t copy[16];
    memcpy(copy, coefs, sizeof(coefs));
    t.idct4x4_add(dst, 8, pred, 8, coefs);
    for (int y = 0; y < 4; y++)
      for (int x = 0; x < 4; x++) EXPECT_EQ(dst[y * 8 + x], c.expect) << c.pred << " + " << c.dc;
    EXPECT_EQ(0, memcmp(copy, coefs, sizeof(coefs)));  // the 4x4 inverse keeps its input
  }
  int16_t c8[64] = {64 * 3};
  uint8_t pred8[64], dst8[64];
  memset(pred8, 10, sizeof(pred8));
  t.idct8x8_add(dst8, 8, pred8, 8, c8);
  for (uint8_t v : dst8) EXPECT_EQ(v, 13);
}

TEST(DspTransform, DcOnlyInverseRoundsHalfUp) {
  const DspFunctions &t = portable_table();
  const int16_t dc[4] = {31, 32, -33, -32};
  // These follow (dc + 32) >> 6: 31 gives 63 >> 6 = 0, 32 gives 1, -33 gives -1.
  const int expect[4] = {0, 1, -1, 0};
  uint8_t pred[64], dst[64];
  memset(pred, 128, sizeof(pred));
  t.idct4x4_dc_add_8x8(dst, pred, dc);
  // Block b covers rows from 4 * (b / 2) and columns from 4 * (b % 2) of the 8x8.
  for (int b = 0; b < 4; b++)
    for (int y = 0; y < 4; y++)
      for (int x = 0; x < 4; x++)
        EXPECT_EQ(dst[(4 * (b / 2) + y) * 8 + 4 * (b % 2) + x], 128 + expect[b]) << "block " << b;
}

TEST(DspTransform, LumaDcHadamardOfEqualValues) {
  const DspFunctions &t = portable_table();
  int16_t dc[16];
  for (int16_t &v : dc) v = 25;
  t.dct4x4_dc(dc);
  EXPECT_EQ(dc[0], 8 * 25);
  for (int i = 1; i < 16; i++) EXPECT_EQ(dc[i], 0);
  // The inverse works in place with both pointers null: a DC-only 200 returns to all sixteen
  // slots, so the round trip scales 25 by 8.
  t.idct4x4_dc(nullptr, nullptr, dc);
  for (int16_t v : dc) EXPECT_EQ(v, 8 * 25);
}

TEST(DspTransform, ZigzagPlacesAndRestoresCoefficients) {
  const DspFunctions &t = portable_table();
  int16_t block[16] = {}, scanned[16], back[16];
  block[4] = 9;  // u 1, v 0: second in scan order
  t.zigzag_scan_4x4(scanned, block);
  EXPECT_EQ(scanned[1], 9);
  for (int i = 0; i < 16; i++) block[i] = (int16_t)(i * 7 - 50);
  t.zigzag_scan_4x4(scanned, block);
  t.zigzag_unscan_4x4(back, scanned);
  EXPECT_EQ(0, memcmp(back, block, sizeof(block)));
  int16_t b8[64], s8[64];
  for (int i = 0; i < 64; i++) b8[i] = (int16_t)i;
  t.zigzag_scan_8x8(s8, b8);
  // b8 holds each raster index as its value, so s8 names the position each scan slot reads.
  const int16_t start[8] = {0, 8, 1, 2, 9, 16, 24, 17};
  EXPECT_EQ(0, memcmp(s8, start, sizeof(start)));
  EXPECT_EQ(s8[63], 63);
}

TEST(DspTransform, CavlcInterleaveUpdatesOnlyItsBlocksFlags) {
  const DspFunctions &t = portable_table();
  int16_t src[64] = {}, dst[64];
  // Second 8x8 block (4x4 blocks 4..7): fields at bits 18, 20, 30, 32.
  uint32_t nz[2] = {0xffffffffu, 0xffffffffu};
  t.zigzag_interleave_8x8_cavlc(dst, src, nz, 4);
  uint64_t mask = nz[0] | (uint64_t)nz[1] << 32;
  // 0xF00F << 18 covers bits 18-21 and 30-33, two per field: an all-zero source clears all four
  // and keeps every other bit set.
  EXPECT_EQ(mask, ~((uint64_t)0xF00F << 18));
  src[5] = -2;  // every fourth level from 1: the second 4x4 block
  nz[0] = nz[1] = 0;
  t.zigzag_interleave_8x8_cavlc(dst, src, nz, 4);
  mask = nz[0] | (uint64_t)nz[1] << 32;
  // Index 5 is 4 * 1 + 1: it lands in 4x4 block 1 at position 1, dst[17], and sets only bit 20.
  EXPECT_EQ(mask, (uint64_t)1 << 20);
  EXPECT_EQ(dst[16 + 1], -2);
}

}  // namespace
}  // namespace oriel_ns
