// SSE4.1 transform, quantisation and zig-zag kernels; the coefficient scans
// that the same setter stores have their own unit (coeff_scan_sse4.cpp).
#include "common/dsp.h"
#include "x86/simd_setters.h"

namespace oriel_ns {

// Transform and quantisation kernels: none yet.
void setup_quant_sse4(DspFunctions *table) { setup_coeff_scan_sse4(table); }

}  // namespace oriel_ns
