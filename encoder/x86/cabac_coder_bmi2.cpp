// CABAC coder kernels with BMI2: variable shifts without the count register,
// the byte cut from low by a bit-field zeroing, and the renormalisation shift
// from the range's leading zeros. That count is taken with the base
// instruction set's bit scan, not LZCNT: the builder selects these kernels
// on the BMI2 bit alone.
#include <immintrin.h>

#include "cabac.h"
#include "common/dsp.h"
#include "x86/cabac_coder_ops.h"
#include "x86/simd_setters.h"

namespace oriel_ns {
namespace {

// For every range a decision leaves (6 or more) the shift that brings it to
// 256..510 equals the portable coder's table entry.
struct Bmi2Bits {
  static int renorm_shift(int range) { return __builtin_clz(static_cast<unsigned>(range)) - 23; }
  static int keep_low(int low, int bits) { return static_cast<int>(_bzhi_u32(static_cast<unsigned>(low), bits)); }
};

void cabac_encode_decision_bmi2(CabacCoder *c, int ctx, int bin, uint8_t *states) {
  coder_decision<Bmi2Bits>(c, ctx, bin, states);
}
void cabac_encode_bypass_bmi2(CabacCoder *c, int bin_mask) { coder_bypass<Bmi2Bits>(c, bin_mask); }
void cabac_encode_terminal_bmi2(CabacCoder *c) { coder_terminal(c); }

}  // namespace

void setup_cabac_coder_bmi2(DspFunctions *t) {
  t->cabac_encode_decision = cabac_encode_decision_bmi2;
  t->cabac_encode_bypass = cabac_encode_bypass_bmi2;
  t->cabac_encode_terminal = cabac_encode_terminal_bmi2;
}

}  // namespace oriel_ns
