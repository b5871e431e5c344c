// Quantisation helpers that are not table slots.
#ifndef ORIEL_COMMON_QUANT_H
#define ORIEL_COMMON_QUANT_H

#include <cstdint>

namespace oriel_ns {

// Lowers the four quantised chroma DC levels towards zero as far as the
// reconstructed pixel offsets stay the same (dequant_factor at most 2048).
// Returns 0 when every offset is already 0 (levels untouched), else 1.
int chroma_dc_optimize(int16_t dc[4], int dequant_factor);

}  // namespace oriel_ns

#endif
