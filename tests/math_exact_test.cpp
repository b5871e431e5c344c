// The exact powers and logarithms give the same bits on every build: each
// case holds the correctly rounded result, worked out to 80 digits. Among
// the arguments are those of the rate control, the lookahead and the
// tables, the edges of the ranges, and values so near a rounding boundary
// that a C library rounded them the wrong way.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "common/exact_math.h"

namespace oriel_ns {
namespace {

uint64_t bits_of(double d) {
  uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

uint32_t bits_of(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(ExactMath, Log2) {
  struct Case {
    double x;
    uint64_t bits;
  };
  const Case cases[] = {
      {1.0, 0x0000000000000000},
      {0.85, 0xbfce02f51a35ad8c},
      {0x1.0000000000001p+0, 0x3cb71547652b82fd},  // next to 1, both sides
      {0x1.fffffffffffffp-1, 0xbca71547652b82fe},
      {0x1.6a09e667f3bcdp+0, 0x3fe0000000000001},  // either side of the reduction to sqrt(2)
      {0x1.6a09e667f3bcep+0, 0x3fe0000000000003},
      {1.9921875, 0x3fefd1be4c7f2af9},
      {23.4567, 0x4012352ca7a6034b},
      {700000.0, 0x40336ac035d686ac},
      {0x1p-1074, 0xc090c80000000000},  // subnormal
      {0x1.8p-1030, 0xc09015a8ff971811},
      {0x1.fffffffffffffp+1023, 0x4090000000000000},
      {0x1.7814b85013a05p+2, 0x4004706f14e4f253},
  };
  for (const Case &c : cases) EXPECT_EQ(bits_of(exact_log2(c.x)), c.bits) << std::hexfloat << c.x;
}

TEST(ExactMath, Log2Float) {
  struct Case {
    float x;
    uint32_t bits;
  };
  const Case cases[] = {
      {1.0f, 0x00000000},    {0.85f, 0xbe7017a6},       {1.4f, 0x3ef889dd},
      {2.0f, 0x3f800000},    {2047.0f, 0x412ffd1d},     {16777215.0f, 0x41c00000},  // rounds up to 24
      {0x1.048f5ap+0f, 0x3cd0a9e2}, {0x1.9f5ebep+2f, 0x402cb030},
  };
  for (const Case &c : cases) EXPECT_EQ(bits_of(exact_log2f(c.x)), c.bits) << std::hexfloat << c.x;
}

TEST(ExactMath, Exp2) {
  struct Case {
    double x;
    uint64_t bits;
  };
  const Case cases[] = {
      {0.0, 0x3ff0000000000000},
      {1.0, 0x4000000000000000},
      {-1.0, 0x3fe0000000000000},
      {0.5, 0x3ff6a09e667f3bcd},
      {0x1.2aaaaap+1, 0x401428a2e6ec01b0},  // (26 - 12) / 6 in single precision
      {0.984375, 0x3fffa7c1819e90d8},
      {-0.3, 0x3fe9fdf8bcce533e},
      {1e-20, 0x3ff0000000000000},
      {1023.0, 0x7fe0000000000000},
      {1023.9999, 0x7fefff6ea43bd988},
      {-1074.0, 0x0000000000000001},  // subnormal
      {-1073.5, 0x0000000000000001},
      {0x1.fcd88d56f8feap+2, 0x406eece2b7a6d23d},
      {-0x1.af002a3193c05p-5, 0x3feedaa286c8726a},
  };
  for (const Case &c : cases) EXPECT_EQ(bits_of(exact_exp2(c.x)), c.bits) << std::hexfloat << c.x;
}

TEST(ExactMath, Exp2Float) {
  struct Case {
    float x;
    uint32_t bits;
  };
  const Case cases[] = {
      {0.0f, 0x3f800000},
      {-2.0f, 0x3e800000},  // (QP - 12) / 6 for QP 0, 26, 51 and 69
      {0x1.2aaaaap+1f, 0x40a14517},
      {6.5f, 0x42b504f3},
      {9.5f, 0x443504f3},
      {-0.5f, 0x3f3504f3},
      {0x1.fcd88ep+2f, 0x43776718},
      {127.5f, 0x7f3504f3},
      {-126.25f, 0x006ba27e},  // subnormal
      {-149.0f, 0x00000001},
  };
  for (const Case &c : cases) EXPECT_EQ(bits_of(exact_exp2f(c.x)), c.bits) << std::hexfloat << c.x;
}

TEST(ExactMath, Pow) {
  struct Case {
    double x, y;
    uint64_t bits;
  };
  const Case cases[] = {
      {2.0, 2.0, 0x4010000000000000},
      {4.0, 0.5, 0x4000000000000000},
      {700000.0, 1.0, 0x41255cc000000000},
      {700000.0, 0.4, 0x406b394cf16445e0},
      {12345.678, 0.4, 0x4045a7e83ad0eda3},
      {3.0, -2.0, 0x3fbc71c71c71c71c},
      {0.5, 1074.0, 0x0000000000000001},
      {10.0, 308.0, 0x7fe1ccf385ebc8a0},
      {0x1.9ff24f4d56ce1p+4, 0x1.0827950a006e2p-1, 0x40157b219c612eeb},
      {0x1.087dc42821d83p+18, 0x1.57284b2733ef2p+0, 0x417244f832d826d7},
  };
  for (const Case &c : cases)
    EXPECT_EQ(bits_of(exact_pow(c.x, c.y)), c.bits) << std::hexfloat << c.x << " ^ " << c.y;
}

// Powers exactly halfway between two doubles: no approximation, however
// close, decides them, so each goes to the neighbour that the evaluation's
// last error points to, to the even one or not (3^34 and 262143^3 not);
// whichever it is, every build must give the same.
TEST(ExactMath, PowHalfwayResultsAreTheSameOnEveryBuild) {
  struct Case {
    double x, y;
    uint64_t bits;
  };
  const Case cases[] = {
      {3.0, 34.0, 0x434d9fe779881945},           // 16677181699666569 up to ...570
      {5.0, 23.0, 0x43452d02c7e14af6},           // 11920928955078125 down to ...124
      {134217727.0, 2.0, 0x434ffffff8000000},    // (2^27 - 1)^2
      {68718952449.0, 1.5, 0x434fffe80005ffff},  // (2^18 - 1)^3 = 18014192351838207 down to ...206
  };
  for (const Case &c : cases)
    EXPECT_EQ(bits_of(exact_pow(c.x, c.y)), c.bits) << std::hexfloat << c.x << " ^ " << c.y;
}

TEST(ExactMath, EdgesOfTheDomains) {
  EXPECT_EQ(exact_log2(0.0), -kInf);
  EXPECT_EQ(exact_log2(kInf), kInf);
  EXPECT_TRUE(std::isnan(exact_log2(-1.0)));
  EXPECT_TRUE(std::isnan(exact_log2(kNaN)));

  EXPECT_EQ(exact_exp2(1024.0), kInf);
  EXPECT_EQ(exact_exp2(kInf), kInf);
  EXPECT_EQ(exact_exp2(-1100.0), 0.0);
  EXPECT_EQ(exact_exp2(-kInf), 0.0);
  EXPECT_TRUE(std::isnan(exact_exp2(kNaN)));
  EXPECT_EQ(exact_exp2f(128.0f), std::numeric_limits<float>::infinity());
  EXPECT_EQ(exact_exp2f(-151.0f), 0.0f);
  EXPECT_TRUE(std::isnan(exact_exp2f(std::numeric_limits<float>::quiet_NaN())));

  EXPECT_EQ(exact_pow(0.0, 0.0), 1.0);
  EXPECT_EQ(exact_pow(kNaN, 0.0), 1.0);
  EXPECT_EQ(exact_pow(1.0, kNaN), 1.0);
  EXPECT_EQ(exact_pow(0.0, 0.4), 0.0);
  EXPECT_EQ(exact_pow(0.0, -1.0), kInf);
  EXPECT_EQ(exact_pow(kInf, 0.5), kInf);
  EXPECT_EQ(exact_pow(kInf, -0.5), 0.0);
  EXPECT_EQ(exact_pow(10.0, 309.0), kInf);
  EXPECT_EQ(exact_pow(0.1, 1e300), 0.0);
  EXPECT_TRUE(std::isnan(exact_pow(-2.0, 0.5)));
  EXPECT_TRUE(std::isnan(exact_pow(kNaN, 1.0)));
}

}  // namespace
}  // namespace oriel_ns
