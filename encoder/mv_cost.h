// Motion-vector and reference-index costs by QP, built at open and read by
// the lookahead and the inter analysis.
#ifndef ORIEL_MV_COST_H
#define ORIEL_MV_COST_H

#include <cstdint>

#include "oriel.h"

namespace oriel_ns {

struct MvCostTable {
  static constexpr int kSlots = 70;
  static constexpr int kRows = 52;  // QPs with a row
  uint16_t *mv_row[kSlots];         // centre of the row: mv_row[q][d] for d in -8D + 1 .. 8D - 1
  uint16_t *row_block[kSlots];      // allocation behind each row; null where the row is an earlier QP's
  uint16_t ref_cost[kSlots][3][33];
};

// Rows for QP 0..51 over motion-vector distances up to 8 x max(width, height,
// 64): small pictures still cover the lowres search window.
void mv_cost_tables_init(MvCostTable *table, const oriel_param *param);
void mv_cost_tables_free(MvCostTable *table);

}  // namespace oriel_ns

#endif
