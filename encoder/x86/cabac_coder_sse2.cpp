// CABAC coder kernels of the SSE2 layer: the base instruction set with
// conditional moves, the renormalisation shift from the table by range >> 3.
#include "cabac.h"
#include "common/dsp.h"
#include "x86/cabac_coder_ops.h"
#include "x86/simd_setters.h"

namespace oriel_ns {
namespace {

struct TableBits {
  static int renorm_shift(int range) { return cabac_tables.renorm_shift[range >> 3]; }
  static int keep_low(int low, int bits) { return low & ((1 << bits) - 1); }
};

void cabac_encode_decision_sse2(CabacCoder *c, int ctx, int bin, uint8_t *states) {
  coder_decision<TableBits>(c, ctx, bin, states);
}
void cabac_encode_bypass_sse2(CabacCoder *c, int bin_mask) { coder_bypass<TableBits>(c, bin_mask); }
void cabac_encode_terminal_sse2(CabacCoder *c) { coder_terminal(c); }

}  // namespace

void setup_cabac_coder_sse2(DspFunctions *t) {
  t->cabac_encode_decision = cabac_encode_decision_sse2;
  t->cabac_encode_bypass = cabac_encode_bypass_sse2;
  t->cabac_encode_terminal = cabac_encode_terminal_sse2;
}

}  // namespace oriel_ns
