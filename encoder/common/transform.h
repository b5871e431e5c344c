// Portable transforms and scans, installed with the quantisation kernels.
#ifndef ORIEL_COMMON_TRANSFORM_H
#define ORIEL_COMMON_TRANSFORM_H

#include "common/dsp.h"

namespace oriel_ns {

// Stores the transform, zig-zag and CAVLC interleave kernels.
void setup_transform_c(DspFunctions *table);

}  // namespace oriel_ns

#endif
