// SSE2 transform, quantisation and zig-zag kernels; the coefficient scans
// that the same setter stores have their own unit (coeff_scan_sse2.cpp).
#include "common/dsp.h"
#include "x86/simd_setters.h"

namespace oriel_ns {

// Transform and quantisation kernels: none yet.
void setup_quant_sse2(DspFunctions *table) { setup_coeff_scan_sse2(table); }

}  // namespace oriel_ns
