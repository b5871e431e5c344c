// Portable intra predictors, shared with the intra cost kernels.
#ifndef ORIEL_COMMON_INTRA_PRED_H
#define ORIEL_COMMON_INTRA_PRED_H

#include "common/dsp.h"

namespace oriel_ns {

// By prediction index, in the slot order of the table.
extern const IntraPredFn intra_pred_16x16_c[7];
extern const IntraPredFn intra_pred_8x8_c[12];
extern const IntraPred4x4Fn intra_pred_4x4_c[12];
extern const IntraPredFn intra_pred_8x8c_c[7];

}  // namespace oriel_ns

#endif
