// Adaptive quantisation: a QP offset per macroblock from the texture of the
// source picture, with the inverse quantiser weight that the lookahead
// weights its costs by; and the fixed-point helpers the macroblock tree shares.
#ifndef ORIEL_LOOKAHEAD_AQ_H
#define ORIEL_LOOKAHEAD_AQ_H

#include <cstdint>

#include "encoder/oriel.h"

namespace oriel_ns {

struct EncSizeAndPos;
struct InputFrame;

// Offsets, weights and AC energy of every macroblock of a built frame.
void lookahead_aq_offsets(const oriel_param *param, const EncSizeAndPos *geometry, InputFrame *frame);
// AC energy and the flat fraction alone (offsets untouched).
void lookahead_mb_complexity(const oriel_param *param, const EncSizeAndPos *geometry, InputFrame *frame);

// 2^(-offset / 6) in 8.8 fixed point: 256 for 0, 0 far above, 0xffff far below.
uint16_t aq_weight(float offset);
// log2(x) for x >= 1 from a 128-entry fraction table.
float aq_log2(uint32_t x);

}  // namespace oriel_ns

#endif
