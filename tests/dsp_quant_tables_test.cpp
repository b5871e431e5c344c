// The process-wide quantisation tables: values the derivation must give,
// bounds the kernels rely on, and agreement between the quantisation and
// dequantisation constants.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "common/quant_tables.h"

namespace oriel_ns {
namespace {

class QuantTables : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { quant_tables_init(); }
};

TEST_F(QuantTables, TellingValuesOfIndexZero) {
  struct Case {
    bool is8x8;
    int list, qp;
    int mf, bias, bias0;
    int64_t unquant;
  };
  const Case cases[] = {
      {false, 0, 0, 26214, 1, 1, 640},
      {false, 0, 24, 1638, 13, 20, 10240},
      {false, 1, 24, 1638, 7, 20, 10240},
      {false, 0, 51, 73, 295, 448, (int64_t{1} << 31) / 9362},
      {false, 1, 51, 73, 154, 448, (int64_t{1} << 31) / 9362},
      {true, 0, 0, 13107, 2, 2, 1280},
      {true, 1, 0, 13107, 1, 2, 1280},
      {true, 0, 51, 37, 581, 885, (int64_t{1} << 32) / 9362},
      {true, 1, 51, 37, 304, 885, (int64_t{1} << 32) / 9362},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << (c.is8x8 ? "8x8" : "4x4") << " list " << c.list << " QP " << c.qp);
    EXPECT_EQ(c.is8x8 ? quant8_mf[c.list][c.qp][0] : quant4_mf[c.list][c.qp][0], c.mf);
    EXPECT_EQ(c.is8x8 ? quant8_bias[c.list][c.qp][0] : quant4_bias[c.list][c.qp][0], c.bias);
    EXPECT_EQ(c.is8x8 ? quant8_bias0[c.list][c.qp][0] : quant4_bias0[c.list][c.qp][0], c.bias0);
    EXPECT_EQ(c.is8x8 ? unquant8_mf[c.list][c.qp][0] : unquant4_mf[c.list][c.qp][0], c.unquant);
  }
}

// A zero coefficient must quantise to 0 and no level may overflow: every
// bias times its multiplier stays within half a step.
TEST_F(QuantTables, EveryEntryStaysWithinTheKernelsBounds) {
  auto check = [](int mf, int bias, int bias0, int dequant) {
    EXPECT_GT(mf, 0);
    EXPECT_LE(mf, 26214);
    EXPECT_LE(bias, 1170);
    EXPECT_LE(bias * mf, 32768);
    EXPECT_LE(bias0 * mf, 32768);
    EXPECT_GE(dequant, 160);
    EXPECT_LE(dequant, 928);
  };
  for (int qp = 0; qp < 52; qp++) {
    for (int list = 0; list < 4; list++)
      for (int i = 0; i < 16; i++)
        check(quant4_mf[list][qp][i], quant4_bias[list][qp][i], quant4_bias0[list][qp][i],
              dequant4_mf[list][qp % 6][i]);
    for (int list = 0; list < 2; list++)
      for (int i = 0; i < 64; i++)
        check(quant8_mf[list][qp][i], quant8_bias[list][qp][i], quant8_bias0[list][qp][i],
              dequant8_mf[list][qp % 6][i]);
  }
}

// The quantiser scale and the level scale of one position class multiply to
// the same constant for every QP mod 6; a mistyped constant breaks that.
TEST_F(QuantTables, QuantAndDequantScalesAgreePerPositionClass) {
  auto check_block = [](int n, auto mf_at_qp, auto dequant_at) {
    for (int i = 0; i < n * n; i++) {
      double first = 0;
      for (int r = 0; r < 6; r++) {
        double product = (double)mf_at_qp(r, i) * dequant_at(r, i);
        if (r == 0) first = product;
        EXPECT_NEAR(product / first, 1.0, 4e-4) << n << "x" << n << " index " << i << " QP " << r;
      }
    }
  };
  // At QP 0..5 the 4x4 multiplier is the scale doubled, the 8x8 one the scale.
  check_block(
      4, [](int r, int i) { return quant4_mf[0][r][i] >> 1; },
      [](int r, int i) { return dequant4_mf[0][r][i]; });
  check_block(
      8, [](int r, int i) { return quant8_mf[0][r][i]; }, [](int r, int i) { return dequant8_mf[0][r][i]; });
}

// The level scales laid out by the standard's own rules (normAdjust), in
// the coefficient layout 4u + v / 8u + v, times the flat weight 16.
TEST_F(QuantTables, DequantRowsAreTheStandardsLevelScales) {
  const int v4[6][3] = {{10, 16, 13}, {11, 18, 14}, {13, 20, 16}, {14, 23, 18}, {16, 25, 20}, {18, 29, 23}};
  const int v8[6][6] = {{20, 18, 32, 19, 25, 24}, {22, 19, 35, 21, 28, 26}, {26, 23, 42, 24, 33, 31},
                        {28, 25, 45, 26, 35, 33}, {32, 28, 51, 30, 40, 38}, {36, 32, 58, 34, 46, 43}};
  for (int m = 0; m < 6; m++) {
    for (int u = 0; u < 4; u++)
      for (int v = 0; v < 4; v++) {
        int col = (u % 2 == 0 && v % 2 == 0) ? 0 : (u % 2 == 1 && v % 2 == 1) ? 1 : 2;
        for (int list = 0; list < 4; list++) EXPECT_EQ(dequant4_mf[list][m][4 * u + v], 16 * v4[m][col]);
      }
    for (int u = 0; u < 8; u++)
      for (int v = 0; v < 8; v++) {
        int col = (u % 4 == 0 && v % 4 == 0)                                   ? 0
                  : (u % 2 == 1 && v % 2 == 1)                                 ? 1
                  : (u % 4 == 2 && v % 4 == 2)                                 ? 2
                  : ((u % 4 == 0 && v % 2 == 1) || (u % 2 == 1 && v % 4 == 0)) ? 3
                  : ((u % 4 == 0 && v % 4 == 2) || (u % 4 == 2 && v % 4 == 0)) ? 4
                                                                               : 5;
        for (int list = 0; list < 2; list++) EXPECT_EQ(dequant8_mf[list][m][8 * u + v], 16 * v8[m][col]);
      }
  }
}

TEST(QuantTablesInit, ConcurrentCallsAllSeeCompleteTables) {
  std::vector<std::thread> threads;
  std::vector<int> seen(8);
  for (int i = 0; i < 8; i++)
    threads.emplace_back([&seen, i] {
      quant_tables_init();
      seen[i] = quant4_mf[3][51][15] && quant8_bias[1][51][63] && dequant8_mf[1][5][63];
    });
  for (std::thread &t : threads) t.join();
  for (int s : seen) EXPECT_TRUE(s);
}

}  // namespace
}  // namespace oriel_ns
