// Portable in-loop filter kernels and the filter's threshold tables.
#ifndef ORIEL_COMMON_DEBLOCK_KERNELS_H
#define ORIEL_COMMON_DEBLOCK_KERNELS_H

#include <cstdint>

#include "common/dsp.h"

namespace oriel_ns {

// alpha', beta' and tC0 by indexA/indexB. Every index from -12 to 63 may be
// read: the entries below 0 filter nothing, those above 51 repeat entry 51.
// The tC0 row is by boundary strength 0..3; bS 0 holds -1 (no filtering).
constexpr int kDeblockIndexMin = -12;
constexpr int kDeblockIndexMax = 63;
uint8_t deblock_alpha(int index_a);
uint8_t deblock_beta(int index_b);
const int8_t *deblock_tc0(int index_a);

// Stores the ten portable kernels of the filter's slots.
void setup_deblock_c(DspFunctions *table);

}  // namespace oriel_ns

#endif
