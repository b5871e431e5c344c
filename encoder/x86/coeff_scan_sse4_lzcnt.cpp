// Coefficient-scan kernels with LZCNT in the SSE4.1 layer. The layer's own
// bit scans replaced the SSE2+LZCNT kernels; SSE4.1 adds nothing to those,
// so the same kernels are stored again.
#include "x86/simd_setters.h"

namespace oriel_ns {

void setup_coeff_scan_sse4_lzcnt(DspFunctions *t) { setup_coeff_scan_sse2_lzcnt(t); }

}  // namespace oriel_ns
