// Per-QP quantisation tables derived from the H.264 scaling constants with
// flat weights and the encoder's rounding offsets.
#include "common/quant_tables.h"

#include <algorithm>
#include <mutex>

namespace oriel_ns {

alignas(32) uint16_t quant4_mf[4][52][16];
alignas(32) uint16_t quant4_bias[4][52][16];
alignas(32) uint16_t quant4_bias0[4][52][16];
alignas(32) int32_t unquant4_mf[4][52][16];
alignas(32) int32_t dequant4_mf[4][6][16];
alignas(32) uint16_t quant8_mf[2][52][64];
alignas(32) uint16_t quant8_bias[2][52][64];
alignas(32) uint16_t quant8_bias0[2][52][64];
alignas(32) int32_t unquant8_mf[2][52][64];
alignas(32) int32_t dequant8_mf[2][6][64];

namespace {

// Rounding offsets in 1/64 of a step: intra lists round up more.
const int deadzone4[4] = {21, 11, 21, 11};
const int deadzone8[2] = {21, 11};

// By QP mod 6 and position class.
const uint16_t quant4_scale[6][3] = {{13107, 8066, 5243}, {11916, 7490, 4660}, {10082, 6554, 4194},
                                     {9362, 5825, 3647},  {8192, 5243, 3355},  {7282, 4559, 2893}};
const uint16_t quant8_scale[6][6] = {
    {13107, 11428, 20972, 12222, 16777, 15481}, {11916, 10826, 19174, 11058, 14980, 14290},
    {10082, 8943, 15978, 9675, 12710, 11985},   {9362, 8228, 14913, 8931, 11984, 11259},
    {8192, 7346, 13159, 7740, 10486, 9777},     {7282, 6428, 11570, 6830, 9118, 8640}};
const uint8_t dequant4_scale[6][3] = {{10, 13, 16}, {11, 14, 18}, {13, 16, 20},
                                      {14, 18, 23}, {16, 20, 25}, {18, 23, 29}};
const uint8_t dequant8_scale[6][6] = {{20, 18, 32, 19, 25, 24}, {22, 19, 35, 21, 28, 26},
                                      {26, 23, 42, 24, 33, 31}, {28, 25, 45, 26, 35, 33},
                                      {32, 28, 51, 30, 40, 38}, {36, 32, 58, 34, 46, 43}};

// No custom scaling matrices: every position weighs 16.
const int flat_weight = 16;

// Position class of a 4x4 index: how many of its two frequencies are odd.
int class4(int i) { return ((i >> 2) & 1) + (i & 1); }

// Position class of an 8x8 index, symmetric in u and v.
int class8(int i) {
  static const uint8_t k[16] = {0, 3, 4, 3, 3, 1, 5, 1, 4, 5, 2, 5, 3, 1, 5, 1};
  return k[4 * ((i >> 3) & 3) + (i & 3)];
}

int weighted(int scale) { return (scale * 16 + flat_weight / 2) / flat_weight; }

void offsets(int deadzone, int mf, uint16_t *bias, uint16_t *bias0) {
  *bias = (uint16_t)std::min((deadzone * 1024 + (mf >> 1)) / mf, 32768 / mf);
  *bias0 = (uint16_t)(32768 / mf);
}

void fill_tables() {
  for (int qp = 0; qp < 52; qp++) {
    int q6 = qp / 6, r = qp % 6;
    for (int i = 0; i < 16; i++) {
      int mf = weighted(quant4_scale[r][class4(i)]);
      int j = q6 >= 2 ? (mf + (1 << (q6 - 2))) >> (q6 - 1) : mf << (1 - q6);
      for (int list = 0; list < 4; list++) {
        quant4_mf[list][qp][i] = (uint16_t)j;
        offsets(deadzone4[list], j, &quant4_bias[list][qp][i], &quant4_bias0[list][qp][i]);
        unquant4_mf[list][qp][i] = (int32_t)(((int64_t)1 << (q6 + 23)) / mf);
        if (qp < 6) dequant4_mf[list][qp][i] = dequant4_scale[r][class4(i)] * flat_weight;
      }
    }
    for (int i = 0; i < 64; i++) {
      int mf = weighted(quant8_scale[r][class8(i)]);
      int j = q6 >= 1 ? (mf + (1 << (q6 - 1))) >> q6 : mf;
      for (int list = 0; list < 2; list++) {
        quant8_mf[list][qp][i] = (uint16_t)j;
        offsets(deadzone8[list], j, &quant8_bias[list][qp][i], &quant8_bias0[list][qp][i]);
        unquant8_mf[list][qp][i] = (int32_t)(((int64_t)1 << (q6 + 24)) / mf);
        if (qp < 6) dequant8_mf[list][qp][i] = dequant8_scale[r][class8(i)] * flat_weight;
      }
    }
  }
}

}  // namespace

void quant_tables_init() {
  static std::once_flag once;
  std::call_once(once, fill_tables);
}

}  // namespace oriel_ns
