// Transform, quantisation, zig-zag and decimation kernels that a later
// layer's setter stores too, and the helpers their units share. The helpers
// are constexpr or have internal linkage: every unit that includes this
// header compiles its own copy with its own instruction-set flags.
#ifndef ORIEL_X86_QUANT_KERNELS_H
#define ORIEL_X86_QUANT_KERNELS_H

#include <cstdint>

#include "common/dsp.h"

namespace oriel_ns {

// The transform share of setup_quant_sse2 (also stored by the SSE4.1
// setter: the transforms gain nothing from its instructions) and of
// setup_quant_avx2.
void setup_transform_sse2(DspFunctions *table);
void setup_transform_avx2(DspFunctions *table);

// SSE2 kernels that later layers store too.
void zigzag_interleave_8x8_cavlc_sse2(int16_t *dst, const int16_t *src, uint32_t *nz_mask, int block);
int decimate_score15_sse2(const int16_t *coefs);
int decimate_score16_sse2(const int16_t *coefs);
int decimate_score64_sse2(const int16_t *coefs);
void dct4x4_sub_sse2(int16_t *coefs, const uint8_t *src, int src_stride, const uint8_t *pred, int pred_stride);
void dct4x4_sub_8x8_sse2(int16_t *coefs, const uint8_t *src, int src_stride, const uint8_t *pred,
                         int pred_stride);
void dct4x4_sub_16x16_sse2(int16_t *coefs, const uint8_t *src, const uint8_t *pred);
void dct8x8_sub_sse2(int16_t *coefs, const uint8_t *src, const uint8_t *pred);
void dct8x8_sub_16x16_sse2(int16_t *coefs, const uint8_t *src, const uint8_t *pred);
void dct4x4_dc_sse2(int16_t *dc);
void idct4x4_add_sse2(uint8_t *dst, int dst_stride, const uint8_t *pred, int pred_stride, int16_t *coefs);
void idct4x4_add_8x8_sse2(uint8_t *dst, int dst_stride, const uint8_t *pred, int pred_stride, int16_t *coefs);
void idct4x4_add_16x16_sse2(uint8_t *dst, const uint8_t *pred, const int16_t *coefs);
void idct8x8_add_sse2(uint8_t *dst, int dst_stride, const uint8_t *pred, int pred_stride, int16_t *coefs);
void idct4x4_dc_add_8x8_sse2(uint8_t *dst, const uint8_t *pred, const int16_t *dc);
void idct4x4_dc_add_16x16_sse2(uint8_t *dst, const uint8_t *pred, const int16_t *dc);
void idct4x4_dc_sse2(void *, void *, int16_t *dc);

// SSE4.1 kernels on at most 16 coefficients, also stored by the AVX2
// setter: they fill no 256-bit register.
int quant_2x2_dc_sse4(int16_t *coefs, int mf, int bias);
void zigzag_scan_4x4_sse4(int16_t *dst, const int16_t *src);
void zigzag_unscan_4x4_sse4(int16_t *dst, const int16_t *src);

namespace {

// Masks that gather 16-bit words with byte shuffles. Output chunk c holds
// Words words, word j being source word from[c * Words + j]; the sources are
// vectors of 8 words (repeated in both halves of a 32-byte register, whose
// byte shuffle works per 16-byte half). used[c][s] tells whether chunk c
// takes anything from source s.
template <int Chunks, int Words, int Sources>
struct WordGather {
  alignas(32) int8_t mask[Chunks][Sources][2 * Words]{};
  bool used[Chunks][Sources]{};
  constexpr explicit WordGather(const uint8_t *from) {
    for (int c = 0; c < Chunks; c++)
      for (int s = 0; s < Sources; s++)
        for (int j = 0; j < Words; j++) {
          const int pos = from[c * Words + j];
          const bool here = pos / 8 == s;
          mask[c][s][2 * j] = (int8_t)(here ? 2 * (pos % 8) : -128);
          mask[c][s][2 * j + 1] = (int8_t)(here ? 2 * (pos % 8) + 1 : -128);
          used[c][s] = used[c][s] || here;
        }
  }
};

// The inverse of a permutation of N entries.
template <int N>
struct Inverse {
  uint8_t pos[N]{};
  constexpr explicit Inverse(const uint8_t *order) {
    for (int i = 0; i < N; i++) pos[order[i]] = (uint8_t)i;
  }
};

// Decimation score from the mask of nonzero levels (bit i for scan position
// i, counted from the first examined one), when no level exceeds 1: each
// level adds the weight of the zero run below it.
constexpr uint8_t kRunWeight4[16] = {3, 2, 2, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t kRunWeight8[64] = {3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                     1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
inline int decimate_runs(uint32_t mask, const uint8_t *weight) {
  int score = 0;
  while (mask) {
    const int run = __builtin_ctz(mask);
    score += weight[run];
    mask = (mask >> run) >> 1;  // two shifts: run + 1 may be 32
  }
  return score;
}
inline int decimate_runs64(uint32_t low, uint32_t high) {
  int score = 0;
  uint64_t mask = low | (uint64_t)high << 32;
  while (mask) {
    const int run = __builtin_ctzll(mask);
    score += kRunWeight8[run];
    mask = (mask >> run) >> 1;
  }
  return score;
}

}  // namespace

}  // namespace oriel_ns

#endif
