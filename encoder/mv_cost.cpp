// Motion-vector and reference-index cost tables of the encoder.
#include "mv_cost.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/exact_math.h"
#include "memory.h"

namespace oriel_ns {

namespace {

// max(1, round(2^((q - 12) / 6))): the analysis lambda of QP q.
uint16_t lambda_of(int q) {
  return static_cast<uint16_t>(std::max(1.0, std::round(exact_exp2((q - 12) / 6.0))));
}

// Length of the Exp-Golomb code of j.
int32_t ue_bits(int32_t j) {
  int32_t log2 = 0;
  while ((j + 1) >> (log2 + 1)) log2++;
  return 2 * log2 + 1;
}

// The costs of one row: curve x lambda rounded, capped at 65535. Every
// value is positive, so the conversion's truncation is the rounding's.
void mv_cost_half_row(uint16_t *out, const float *curve, int32_t n, uint16_t lambda) {
  for (int32_t k = 0; k < n; k++) out[k] = static_cast<uint16_t>(std::min(65535.0f, curve[k] * lambda + 0.5f));
}

// Rows of QPs with the same lambda are equal: same_row, when given, is one
// of them and is shared rather than built again.
void mv_cost_row_build(MvCostTable *t, const std::vector<float> &curve, int32_t distance, int q,
                       uint16_t *same_row) {
  const uint16_t lambda = lambda_of(q);
  if (same_row) {
    t->mv_row[q] = same_row;
  } else {
    const int32_t n = 8 * distance;
    auto *block = static_cast<uint16_t *>(aligned_alloc_or_exit(sizeof(uint16_t) * size_t(16 * distance + 1)));
    uint16_t *centre = block + n;
    mv_cost_half_row(centre, curve.data(), n, lambda);
    // The two ends, offsets -n and +n, are never read: the search clamps to
    // less than n. They repeat the last cost all the same.
    centre[n] = centre[n - 1];
    std::reverse_copy(centre + 1, centre + n + 1, block);
    t->row_block[q] = block;
    t->mv_row[q] = centre;
  }
  for (int32_t j = 0; j <= 32; j++) {
    t->ref_cost[q][0][j] = 0;
    t->ref_cost[q][1][j] = lambda;
    t->ref_cost[q][2][j] = static_cast<uint16_t>(std::min<int32_t>(65535, lambda * ue_bits(j)));
  }
}

// A vector difference reaches 4 x (the aligned picture size + 48 samples
// the windows reach beyond the edges) quarter samples, more than the 8 D of
// a picture smaller than 64 samples; such pictures get longer rows.
constexpr int32_t kMinRowDistance = 64;

}  // namespace

void mv_cost_tables_init(MvCostTable *table, const oriel_param *p) {
  const int32_t distance = std::max({p->width, p->height, kMinRowDistance});
  const int32_t n = 8 * distance;
  std::vector<float> curve(size_t(n) + 1);
  curve[0] = 0.718f;
  for (int32_t k = 1; k <= n; k++) curve[size_t(k)] = 2.0f * exact_log2f(static_cast<float>(k + 1)) + 1.718f;
  uint16_t *built = nullptr;  // the last row built here, of lambda built_lambda
  uint16_t built_lambda = 0;
  for (int q = 0; q < MvCostTable::kRows; q++) {
    if (table->mv_row[q]) continue;
    const uint16_t lambda = lambda_of(q);
    mv_cost_row_build(table, curve, distance, q, built && lambda == built_lambda ? built : nullptr);
    built = table->mv_row[q];
    built_lambda = lambda;
  }
}

void mv_cost_tables_free(MvCostTable *t) {
  for (int q = 0; q < MvCostTable::kSlots; q++) {
    aligned_free(t->row_block[q]);
    t->row_block[q] = nullptr;
    t->mv_row[q] = nullptr;
  }
}

}  // namespace oriel_ns
