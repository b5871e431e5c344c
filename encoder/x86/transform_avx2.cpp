// AVX2 forward and inverse transforms.
#include <immintrin.h>

#include "common/dsp.h"
#include "x86/quant_kernels.h"

namespace oriel_ns {

void setup_transform_avx2(DspFunctions *t) { setup_transform_sse2(t); }

}  // namespace oriel_ns
