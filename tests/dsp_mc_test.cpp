// Motion-compensation primitives on inputs with known results.
#include <gtest/gtest.h>

#include <cstring>

#include "dsp_portable_table.h"

namespace oriel_ns {
namespace {

// Packs x into the low 16 bits and y into the high 16 as two's-complement halves: mv(-3, 20) is
// 0x0014FFFD.
uint32_t mv(int x, int y) { return (uint16_t)x | (uint32_t)(uint16_t)y << 16; }

TEST(DspMc, AveragesRoundHalfUp) {
  const DspFunctions &t = portable_table();
  const uint8_t a[4] = {0, 254, 255, 0}, b[4] = {1, 255, 0, 0};
  uint8_t dst[4 * 4] = {};
  t.avg[PIXEL_4x4](dst, 4, a, 0, b, 0);  // stride 0: every row the same
  // (0 + 1 + 1) >> 1 = 1, (254 + 255 + 1) >> 1 = 255, (255 + 0 + 1) >> 1 = 128: halves round up.
  EXPECT_EQ(dst[0], 1);
  EXPECT_EQ(dst[1], 255);
  EXPECT_EQ(dst[2], 128);
  EXPECT_EQ(dst[3], 0);
}

TEST(DspMc, HalfPelPlanesOfFlatAndSpikyAreas) {
  const DspFunctions &t = portable_table();
  const int stride = 32;
  uint8_t src[stride * 16], h[stride * 16], v[stride * 16], c[stride * 16];
  int16_t tmp[32];
  memset(src, 255, sizeof(src));
  // v is zeroed so that columns the filter never writes, such as the one checked last, still read
  // 0.
  memset(v, 0, sizeof(v));
  t.hpel_filter(h + 4 * stride + 4, v + 4 * stride + 4, c + 4 * stride + 4, src + 4 * stride + 4, stride, 16,
                4, tmp);
  // On a flat area of 255 the filter taps sum to the one gain the rounding removes, so both planes
  // give back 255.
  EXPECT_EQ(h[5 * stride + 10], 255);
  EXPECT_EQ(c[5 * stride + 10], 255);
  EXPECT_EQ(v[5 * stride + 4 - 2], 255);   // two columns left of the area
  EXPECT_EQ(v[5 * stride + 4 + 18], 255);  // column width + 2
  EXPECT_EQ(v[5 * stride + 4 + 19], 0);

  memset(src, 0, sizeof(src));
  src[5 * stride + 10] = 255;  // the -5 taps next to it go negative
  t.hpel_filter(h + 4 * stride + 4, v + 4 * stride + 4, c + 4 * stride + 4, src + 4 * stride + 4, stride, 16,
                4, tmp);
  // The negative weighted sum is clamped to 0 rather than wrapping to a large byte.
  EXPECT_EQ(h[5 * stride + 11], 0);
  EXPECT_EQ(h[5 * stride + 10], (20 * 255 + 16) >> 5);
}

TEST(DspMc, ChromaInterpolationWeights) {
  const DspFunctions &t = portable_table();
  uint8_t src[9 * 16], dst[8 * 8];
  for (int i = 0; i < 9 * 16; i++) src[i] = (uint8_t)(i * 53 % 256);
  // With a zero fraction the eight rows come out as a plain copy of the source rows, read at
  // stride 16 and written at stride 8.
  t.mc_chroma[PIXEL_16x16](dst, 8, src, 16, 0);
  for (int y = 0; y < 8; y++) EXPECT_EQ(0, memcmp(dst + 8 * y, src + 16 * y, 8));
  uint8_t corner[3 * 3] = {0, 0, 0, 0, 64, 0, 0, 0, 0};  // only the bottom-right sample of (0, 0) set
  uint8_t one[2 * 8];
  t.mc_chroma[PIXEL_4x4](one, 8, corner, 3, 63);  // 2x2 block
  // Only the bottom-right sample is set, so the result is its weight times 64, rounded: (49 * 64 +
  // 32) >> 6 = 49.
  EXPECT_EQ(one[0], (49 * 64 + 32) >> 6);
}

TEST(DspMc, CandidateClampsDropZeroAndTheSkipVector) {
  const DspFunctions &t = portable_table();
  int32_t dst[4] = {7, 7, 7, 7};
  const int32_t none[1] = {5};
  // With a count of zero nothing is written, so dst keeps its 7.
  EXPECT_EQ(t.mv_list_clamp(dst, none, 0, mv(-8, -8), mv(8, 8), 0), 0);
  EXPECT_EQ(dst[0], 7);

  const int32_t mvs[4] = {0, (int32_t)mv(12, -4), (int32_t)mv(100, -100), (int32_t)mv(-3, 20)};
  // The zero vector and the one equal to the last argument both come out as 0 and still count
  // toward the 4 returned. A limit of 8 appears as 32 in the output, so 100 clamps to 32 and -100
  // to -32.
  EXPECT_EQ(t.mv_list_clamp(dst, mvs, 4, mv(-8, -8), mv(8, 8), mv(12, -4)), 4);
  EXPECT_EQ(dst[0], 0);
  EXPECT_EQ(dst[1], 0);
  EXPECT_EQ((uint32_t)dst[2], mv(32, -32));  // each component onto its own limit
  EXPECT_EQ((uint32_t)dst[3], mv(-3, 20));

  const int32_t round_in[2] = {(int32_t)mv(-2, -2), (int32_t)mv(-3, 5)};
  // (-2, -2) comes out as zero and (-3, 5) as (-1, 1); both are counted in the 2 returned.
  EXPECT_EQ(t.mv_list_round_clamp(dst, round_in, 2, mv(-8, -8), mv(8, 8), 12345), 2);
  EXPECT_EQ(dst[0], 0);
  EXPECT_EQ((uint32_t)dst[1], mv(-1, 1));
}

}  // namespace
}  // namespace oriel_ns
