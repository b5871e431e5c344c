// Quantisation, dequantisation, coefficient scans, decimation and the
// chroma DC level reduction on the cases that pin their arithmetic.
#include <gtest/gtest.h>

#include <cstring>

#include "common/quant.h"
#include "dsp_portable_table.h"

namespace oriel_ns {
namespace {

TEST(DspQuant, QuantisesSymmetricallyAndKeepsZerosZero) {
  const DspFunctions &t = portable_table();
  for (int sign : {1, -1}) {
    int16_t c[16] = {(int16_t)(2 * sign)};
    EXPECT_EQ(t.quant_4x4(c, quant4_mf[0][0], quant4_bias[0][0]), 1);
    // The DC position has multiplier 26214 and bias 1, so 2 becomes 1 with its sign kept.
    EXPECT_EQ(c[0], sign);  // ((2 + 1) * 26214) >> 16
  }
  // A zero block must give 0 for every list and QP and leave all coefficients zero. The 8x8 tables
  // exist only for lists 0 and 1.
  for (int list = 0; list < 4; list++)
    for (int qp = 0; qp < 52; qp++) {
      int16_t zero[64] = {};
      EXPECT_EQ(t.quant_4x4(zero, quant4_mf[list][qp], quant4_bias[list][qp]), 0);
      // The DC form takes the first entry's multiplier halved and bias doubled.
      EXPECT_EQ(t.quant_4x4_dc(zero, quant4_mf[list][qp][0] >> 1, quant4_bias[list][qp][0] << 1), 0);
      if (list < 2) {
        EXPECT_EQ(t.quant_8x8(zero, quant8_mf[list][qp], quant8_bias[list][qp]), 0);
      }
      for (int16_t v : zero) EXPECT_EQ(v, 0);
    }
  int16_t four[64] = {};
  four[2 * 16 + 5] = 3000;
  // Only the third 4x4 block (index 2) holds a coefficient, and the result 4 is 1 << 2.
  EXPECT_EQ(t.quant_4x4x4(four, quant4_mf[1][20], quant4_bias[1][20]), 4);
}

TEST(DspQuant, DequantisesWithTheStandardsRounding) {
  const DspFunctions &t = portable_table();
  struct Case {
    int qp, level, expect;
  };
  // QP 0: 160 >> 4 = 10. QP 24 is 4 periods up, giving 160. QP 51: 51 % 6 = 3 gives scale 14 * 16,
  // and the 8 periods shift it left by 8 - 4 = 4, so level 2 becomes 2 * 224 * 16.
  const Case cases[] = {{24, 1, 160}, {0, 1, 10}, {0, -1, -10}, {51, 2, 2 * 14 * 16 * 16}};
  for (const Case &c : cases) {
    int16_t coefs[16] = {(int16_t)c.level};
    t.dequant_4x4(coefs, dequant4_mf[0][c.qp % 6], c.qp);
    EXPECT_EQ(coefs[0], c.expect) << "QP " << c.qp;
  }
  int16_t dc[16];
  for (int16_t &v : dc) v = 1;
  t.dequant_4x4_dc(dc, dequant4_mf[0][35 % 6], 35);  // scale 288, (288 + 1) >> 1
  for (int16_t v : dc) EXPECT_EQ(v, 144);
}

TEST(DspQuant, LastCoefficientLevelsAndCounts) {
  const DspFunctions &t = portable_table();
  int16_t block[16] = {};
  // An empty block has no last coefficient, reported as -1; the count and run-level forms agree on
  // 0 and -1 with an empty mask.
  EXPECT_EQ(t.coeff_last[CAT_LUMA_4x4](block), -1);
  int last = 99;
  EXPECT_EQ(t.coeff_count_luma_4x4(block, &last), 0);
  EXPECT_EQ(last, -1);
  RunLevel rl;
  EXPECT_EQ(t.coeff_level_run[CAT_LUMA_4x4](block, &rl), 0);
  EXPECT_EQ(rl.last, -1);
  EXPECT_EQ(rl.mask, 0u);
  block[0] = 4;
  EXPECT_EQ(t.coeff_last[CAT_LUMA_4x4](block), 0);
  const int16_t chroma_dc[4] = {0, 5, 0, 0};
  EXPECT_EQ(t.coeff_last[CAT_CHROMA_DC](chroma_dc), 1);
  int16_t run_block[16] = {};
  run_block[2] = 3;
  run_block[7] = -1;
  EXPECT_EQ(t.coeff_level_run[CAT_LUMA_4x4](run_block, &rl), 2);
  EXPECT_EQ(rl.last, 7);
  // Mask bits 2 and 7 mark the nonzero indices, and levels run from the last coefficient down: -1
  // at 7, then 3 at 2.
  EXPECT_EQ(rl.mask, 0x84u);
  EXPECT_EQ(rl.levels[0], -1);
  EXPECT_EQ(rl.levels[1], 3);
  EXPECT_EQ(t.coeff_count_luma_4x4(run_block, &last), 2);
  EXPECT_EQ(last, 7);
  // The AC categories start one coefficient in: index 14 is the block's last.
  int16_t ac[16] = {};
  ac[15] = 1;
  EXPECT_EQ(t.coeff_last[CAT_LUMA_AC](ac + 1), 14);
  int16_t b8[64] = {};
  b8[40] = 1;
  EXPECT_EQ(t.coeff_level_run[CAT_LUMA_8x8](b8, &rl), 1);
  EXPECT_EQ(rl.mask, 1u << 8);  // bit 40 mod 32
}

TEST(DspQuant, DecimationScores) {
  const DspFunctions &t = portable_table();
  struct Case {
    int index, level, score16, score15;
  };
  const Case cases[] = {
      {0, 1, 3, 0},   // run 0 below; the 15-coefficient score ignores index 0
      {0, -1, 3, 0},  //
      {5, 1, 1, 1},   // five zeros below (four from index 1)
      {2, 1, 2, 2},   // two zeros below (one from index 1)
      {9, 1, 0, 0},   // runs of 6 or more weigh nothing
      {3, 2, 9, 9},   // a level above 1 keeps the block
  };
  for (const Case &c : cases) {
    int16_t block[16] = {};
    block[c.index] = (int16_t)c.level;
    EXPECT_EQ(t.decimate_score16(block), c.score16) << c.index << " " << c.level;
    EXPECT_EQ(t.decimate_score15(block), c.score15) << c.index << " " << c.level;
  }
  int16_t b8[64] = {};
  // An all-zero 8x8 block scores 0.
  EXPECT_EQ(t.decimate_score64(b8), 0);
  b8[12] = 1;  // run of 12 below
  EXPECT_EQ(t.decimate_score64(b8), 1);
  b8[13] = -1;  // run 0 above it
  // The run-12 coefficient still weighs 1, and the new one with no zeros between it and the
  // previous coefficient adds 3, for 4.
  EXPECT_EQ(t.decimate_score64(b8), 4);
}

TEST(DspQuant, ChromaDcLevelsDropOnlyWhileTheOffsetsStay) {
  int16_t small[4] = {1, 0, 0, 0};
  // Level 1 with second argument 16 is kept and 0 is returned. With 1000, level 3 drops to 2 and 1
  // is returned, and the negative level moves toward zero the same way, -3 to -2.
  EXPECT_EQ(chroma_dc_optimize(small, 16), 0);
  EXPECT_EQ(small[0], 1);
  int16_t big[4] = {3, 0, 0, 0};
  EXPECT_EQ(chroma_dc_optimize(big, 1000), 1);
  EXPECT_EQ(big[0], 2);
  int16_t negative[4] = {0, 0, 0, -3};
  EXPECT_EQ(chroma_dc_optimize(negative, 1000), 1);
  EXPECT_EQ(negative[3], -2);
}

}  // namespace
}  // namespace oriel_ns
