// Intra kernels that a later layer's setter stores too.
#ifndef ORIEL_X86_INTRA_KERNELS_H
#define ORIEL_X86_INTRA_KERNELS_H

#include <cstdint>

#include "common/dsp.h"

namespace oriel_ns {

// The SSE2 prediction families, in slot order. The later layers keep the
// copies, fills and DC sums: their instructions gain nothing there.
extern const IntraPredFn intra_pred_16x16_sse2[7];
extern const IntraPredFn intra_pred_8x8_sse2[12];
extern const IntraPred4x4Fn intra_pred_4x4_sse2[12];
extern const IntraPredFn intra_pred_8x8c_sse2[7];
void intra_sad_x2_8x8c_sse2(const uint8_t *edge, const uint8_t *fenc, int32_t *scores);

// The SSE4.1 layer's 4x4 family and edge filter, which the AVX2 setter
// stores too: a 4x4 block or the 33-byte edge fills no 256-bit register.
void store_intra_pred_4x4_sse4(DspFunctions *table);
void intra_8x8_filter_edge_sse4(const uint8_t *left, const uint8_t *top, int avail, int want, uint8_t *edge);

}  // namespace oriel_ns

#endif
