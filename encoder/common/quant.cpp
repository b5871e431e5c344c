// Portable quantisation, dequantisation, coefficient scans and decimation
// scores; the setter also installs the transforms.
#include "common/quant.h"

#include <cstdlib>

#include "common/dsp.h"
#include "common/transform.h"

namespace oriel_ns {

namespace {

// Scales |c| + bias by mf / 65536 and restores the sign: c -100, bias 10, mf 13107 give (110 *
// 13107) >> 16 = 21, so c becomes -21. A zero c ends as -((bias * mf) >> 16), which is 0 while
// bias * mf < 65536.
int16_t quant_one(int16_t &c, int mf, int bias) {
  int level = c > 0 ? ((c + bias) * mf) >> 16 : -(((bias - c) * mf) >> 16);
  c = (int16_t)level;
  return c;
}

template <int N>
int quant_c(int16_t *coefs, const uint16_t *mf, const uint16_t *bias) {
  int nonzero = 0;
  for (int i = 0; i < N; i++) nonzero |= quant_one(coefs[i], mf[i], bias[i]);
  return nonzero != 0;
}

int quant_4x4x4_c(int16_t *coefs, const uint16_t *mf, const uint16_t *bias) {
  int mask = 0;
  // Four consecutive 16-coefficient blocks share one mf and bias row; bit b of the result is set
  // when block b keeps a nonzero level.
  for (int b = 0; b < 4; b++) mask |= quant_c<16>(coefs + 16 * b, mf, bias) << b;
  return mask;
}

template <int N>
int quant_dc_c(int16_t *coefs, int mf, int bias) {
  int nonzero = 0;
  for (int i = 0; i < N; i++) nonzero |= quant_one(coefs[i], mf, bias);
  return nonzero != 0;
}

// c * s scaled by 2^shift, rounding to nearest when shift is negative.
int16_t scale(int c, int s, int shift) {
  // Example: c 3, s 20, shift -1 gives (60 + 1) >> 1 = 30.
  if (shift >= 0) return (int16_t)(c * s * (1 << shift));
  return (int16_t)((c * s + (1 << (-shift - 1))) >> -shift);
}

void dequant_4x4_c(int16_t *coefs, const int32_t *mf, int qp) {
  // Shift is qp / 6 - 4: qp 28 only multiplies by mf, qp 20 halves with rounding, qp 34 doubles.
  for (int i = 0; i < 16; i++) coefs[i] = scale(coefs[i], mf[i], qp / 6 - 4);
}

void dequant_8x8_c(int16_t *coefs, const int32_t *mf, int qp) {
  // The 8x8 shift is two lower, so qp 36 is the first with no rounding shift.
  for (int i = 0; i < 64; i++) coefs[i] = scale(coefs[i], mf[i], qp / 6 - 6);
}

void dequant_4x4_dc_c(int16_t *coefs, const int32_t *mf, int qp) {
  // Every DC coefficient uses mf[0] with the shift qp / 6 - 6.
  for (int i = 0; i < 16; i++) coefs[i] = scale(coefs[i], mf[0], qp / 6 - 6);
}

template <int N>
int coeff_last_c(const int16_t *coefs) {
  // Index of the last nonzero coefficient, or -1 when all N are zero.
  int i = N - 1;
  while (i >= 0 && !coefs[i]) i--;
  return i;
}

int coeff_count_luma_4x4_c(const int16_t *coefs, int *last) {
  *last = coeff_last_c<16>(coefs);
  int count = 0;
  // Counts nonzero coefficients over all 16 positions.
  for (int i = 0; i < 16; i++) count += coefs[i] != 0;
  return count;
}

template <int N>
int coeff_level_run_c(const int16_t *coefs, RunLevel *out) {
  // Levels are stored from the last nonzero position down to 0, so levels[0] is the highest
  // position; count is how many were stored.
  int last = coeff_last_c<N>(coefs);
  out->last = last;
  out->mask = 0;
  int count = 0;
  for (int i = last; i >= 0; i--)
    if (coefs[i]) {
      out->levels[count++] = coefs[i];
      out->mask |= 1u << (i & 31);
    }
  return count;
}

// Walks down from the last nonzero level, adding the weight of the zero run
// below each level; any level above 1 makes the block too costly to drop.
int decimate_score(const int16_t *coefs, int first, int end, const uint8_t *run_weight, int max_run) {
  int i = end - 1;
  while (i >= first && !coefs[i]) i--;
  int score = 0;
  // Example, decimate_score16 with ±1 at positions 5 and 2 only: the level at 5 has a run of 2
  // below it and adds run_weight4[2] = 2; the level at 2 has a run of 2 down to index 0 and adds
  // 2, total 4. All zeros score 0, and runs of max_run or longer add nothing.
  while (i >= first) {
    if (abs(coefs[i]) > 1) return 9;
    int run = 0;
    for (i--; i >= first && !coefs[i]; i--) run++;
    score += run < max_run ? run_weight[run] : 0;
  }
  return score;
}

const uint8_t run_weight4[6] = {3, 2, 2, 1, 1, 1};
const uint8_t run_weight8[24] = {3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

// Starts at index 1, so coefficient 0 is neither scored nor counted in runs.
int decimate_score15_c(const int16_t *coefs) { return decimate_score(coefs, 1, 16, run_weight4, 6); }
int decimate_score16_c(const int16_t *coefs) { return decimate_score(coefs, 0, 16, run_weight4, 6); }
int decimate_score64_c(const int16_t *coefs) { return decimate_score(coefs, 0, 64, run_weight8, 24); }

// Reconstructed DC offsets of the four chroma blocks, in units of 64.
void chroma_dc_offsets(const int16_t l[4], int a, int out[4]) {
  // 2x2 Hadamard of the levels, scaled by a and shifted by 5, then rounded by 64. Levels 1, 0, 0,
  // 0 with a 2048 give sums of 1, then 64, then (64 + 32) >> 6 = 1 for each block.
  int sums[4] = {l[0] + l[1] + l[2] + l[3], l[0] + l[1] - l[2] - l[3], l[0] - l[1] + l[2] - l[3],
                 l[0] - l[1] - l[2] + l[3]};
  for (int i = 0; i < 4; i++) out[i] = (int16_t)(((sums[i] * a) >> 5) + 32) >> 6;
}

bool same_offsets(const int a[4], const int b[4]) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

}  // namespace

int chroma_dc_optimize(int16_t dc[4], int dequant_factor) {
  int original[4];
  chroma_dc_offsets(dc, dequant_factor, original);
  // With a 16, a single level of 1 gives (16 >> 5) = 0 and (0 + 32) >> 6 = 0, so it returns here
  // with the level kept.
  if (!original[0] && !original[1] && !original[2] && !original[3]) return 0;
  // Each level steps toward zero until a step would change any offset, and that step is undone;
  // lowering position 3 first limits what 2..0 can still drop.
  for (int pos = 3; pos >= 0; pos--) {
    while (dc[pos]) {
      int16_t previous = dc[pos];
      dc[pos] = (int16_t)(dc[pos] > 0 ? dc[pos] - 1 : dc[pos] + 1);
      int now[4];
      chroma_dc_offsets(dc, dequant_factor, now);
      if (!same_offsets(now, original)) {
        dc[pos] = previous;
        break;
      }
    }
  }
  // Returns 1 even when no level could be lowered.
  return 1;
}

void setup_quant_c(DspFunctions *t) {
  // Transforms are installed first, then the quantisation slots.
  setup_transform_c(t);
  t->quant_8x8 = quant_c<64>;
  t->quant_4x4 = quant_c<16>;
  t->quant_4x4x4 = quant_4x4x4_c;
  t->quant_4x4_dc = quant_dc_c<16>;
  t->quant_2x2_dc = quant_dc_c<4>;
  t->dequant_8x8 = dequant_8x8_c;
  t->dequant_4x4 = dequant_4x4_c;
  t->dequant_4x4_dc = dequant_4x4_dc_c;
  t->coeff_last[CAT_LUMA_DC] = coeff_last_c<16>;
  // AC categories scan 15 coefficients, the other luma categories 16, chroma DC 4 and luma 8x8 64.
  t->coeff_last[CAT_LUMA_AC] = coeff_last_c<15>;
  t->coeff_last[CAT_LUMA_4x4] = coeff_last_c<16>;
  t->coeff_last[CAT_CHROMA_DC] = coeff_last_c<4>;
  t->coeff_last[CAT_CHROMA_AC] = coeff_last_c<15>;
  t->coeff_last[CAT_LUMA_8x8] = coeff_last_c<64>;
  t->coeff_count_luma_4x4 = coeff_count_luma_4x4_c;
  t->coeff_level_run[CAT_LUMA_DC] = coeff_level_run_c<16>;
  t->coeff_level_run[CAT_LUMA_AC] = coeff_level_run_c<15>;
  t->coeff_level_run[CAT_LUMA_4x4] = coeff_level_run_c<16>;
  t->coeff_level_run[CAT_CHROMA_DC] = coeff_level_run_c<4>;
  t->coeff_level_run[CAT_CHROMA_AC] = coeff_level_run_c<15>;
  t->coeff_level_run[CAT_LUMA_8x8] = coeff_level_run_c<64>;
  t->decimate_score15 = decimate_score15_c;
  t->decimate_score16 = decimate_score16_c;
  t->decimate_score64 = decimate_score64_c;
}

}  // namespace oriel_ns
