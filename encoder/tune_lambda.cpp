// Lambda tables of the tool block, recomputed after every tune.
#include <algorithm>
#include <cstdint>

#include "common/exact_math.h"
#include "tool_config.h"
#include "tune.h"

namespace oriel_ns {

namespace {

constexpr int32_t kDefaultQpStep = 600;

// 2^((qp - 4) / (step / 100)) x 128, rounded; step in hundredths of a QP per
// doubling. No key sets the steps; a step of 0 or less would divide by zero,
// so it falls back to the default.
uint32_t scaled_lambda(int32_t qp, int32_t step) {
  if (step <= 0) step = kDefaultQpStep;
  const double value = exact_exp2((qp - 4) / (step / 100.0)) * 128.0 + 0.5;
  return static_cast<uint32_t>(std::min(value, static_cast<double>(INT32_MAX)));
}

uint16_t in_units_of_128(uint32_t lambda, int32_t qp) {
  return static_cast<uint16_t>(std::max<uint32_t>(1, (lambda + qp + (qp >> 4)) >> 7));
}

}  // namespace

void lambda_tables_init(oriel_param &param) {
  EncToolConfig &c = *param.cfg;
  for (int32_t i = 0; i < 52; i++) {
    c.LambdaTable[i] = static_cast<int32_t>(scaled_lambda(i, c.LambdaQpStep));
    c.LambdaTableQ7[i] = in_units_of_128(static_cast<uint32_t>(c.LambdaTable[i]), i);
    c.LambdaTable2[i] = static_cast<uint16_t>(scaled_lambda(i, c.LambdaQpStep2) & 0xffff);
    c.LambdaTable2Q7[i] = in_units_of_128(c.LambdaTable2[i], i);
  }
}

}  // namespace oriel_ns
