#include <gtest/gtest.h>

#include "tune.h"
#include "validate_support.h"

namespace {

TEST(LambdaTables, DefaultSteps) {
  ScopedParam p;
  oriel_ns::lambda_tables_init(*p.param);
  struct Case {
    int qp;
    int32_t lambda, lambda_q7;
  };
  // 2^((qp - 4) / 6) x 128 rounded; the Q7 form adds qp + qp / 16 before the shift.
  const Case cases[] = {{0, 81, 1}, {4, 128, 1}, {10, 256, 2}, {16, 512, 4}, {28, 2048, 16}, {51, 29193, 228}};
  for (const Case &c : cases) {
    EXPECT_EQ(p.cfg.LambdaTable[c.qp], c.lambda) << "qp " << c.qp;
    EXPECT_EQ(p.cfg.LambdaTableQ7[c.qp], c.lambda_q7) << "qp " << c.qp;
    EXPECT_EQ(p.cfg.LambdaTable2[c.qp], c.lambda) << "qp " << c.qp;
    EXPECT_EQ(p.cfg.LambdaTable2Q7[c.qp], c.lambda_q7) << "qp " << c.qp;
  }
}

TEST(LambdaTables, StepsAreIndependentAndNonPositiveFallsBack) {
  ScopedParam p;
  p.cfg.LambdaQpStep = 300;  // doubles every 3 QPs
  p.cfg.LambdaQpStep2 = 0;
  oriel_ns::lambda_tables_init(*p.param);
  EXPECT_EQ(p.cfg.LambdaTable[7], 256);
  EXPECT_EQ(p.cfg.LambdaTable[28], 32768);
  EXPECT_EQ(p.cfg.LambdaTable2[28], 2048);
}

// Every tune ends with fresh tables, whatever the caller left in them.
TEST(LambdaTables, RecomputedByEveryTune) {
  for (const oriel_ns::Tune &tune : oriel_ns::kTunes) {
    if (!tune.apply) continue;  // untuned, the tables stay as left
    ScopedParam p;
    p.set_tune(tune.name);
    p.cfg.LambdaTable[28] = 0;
    p.cfg.LambdaTable2Q7[51] = 0;
    oriel_ns::apply_tune(*p.param, p.scope());
    EXPECT_EQ(p.cfg.LambdaTable[28], 2048) << tune.name;
    EXPECT_EQ(p.cfg.LambdaTable2Q7[51], 228) << tune.name;
  }
}

}  // namespace
