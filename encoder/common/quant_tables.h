// Process-wide per-QP quantisation and dequantisation tables. They depend on
// nothing but constants, so every encoder of the process shares them.
#ifndef ORIEL_COMMON_QUANT_TABLES_H
#define ORIEL_COMMON_QUANT_TABLES_H

#include <cstdint>

namespace oriel_ns {

// 4x4 lists: 0 intra luma, 1 inter luma, 2 intra chroma, 3 inter chroma.
// 8x8 lists: 0 intra luma, 1 inter luma. Rows are indexed by QP 0..51 (the
// dequantisation rows by QP mod 6) and by coefficient index 4u + v / 8u + v.
extern uint16_t quant4_mf[4][52][16];
extern uint16_t quant4_bias[4][52][16];
extern uint16_t quant4_bias0[4][52][16];
extern int32_t unquant4_mf[4][52][16];
extern int32_t dequant4_mf[4][6][16];
extern uint16_t quant8_mf[2][52][64];
extern uint16_t quant8_bias[2][52][64];
extern uint16_t quant8_bias0[2][52][64];
extern int32_t unquant8_mf[2][52][64];
extern int32_t dequant8_mf[2][6][64];

// Fills every table on the first call of the process; later calls, from any
// thread, return once the tables are complete.
void quant_tables_init();

}  // namespace oriel_ns

#endif
