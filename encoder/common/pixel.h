// Portable pixel kernels shared with the other portable families.
#ifndef ORIEL_COMMON_PIXEL_H
#define ORIEL_COMMON_PIXEL_H

#include "common/dsp.h"

namespace oriel_ns {

// By size index k 0..6.
extern const PixelCmpFn sad_c[7];
extern const PixelCmpFn satd_c[7];

}  // namespace oriel_ns

#endif
