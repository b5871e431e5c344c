// Half-resolution copy of a source picture and the lookahead's results per
// macroblock: one 8x8 lowres block stands for one 16x16 macroblock.
#ifndef ORIEL_LOWRES_H
#define ORIEL_LOWRES_H

#include <cstdint>

#include "encoder/mb_context_types.h"
#include "encoder/memory.h"
#include "encoder/oriel.h"

namespace oriel_ns {

struct EncPlaneBase;
struct EncSizeAndPos;
struct InputFrame;

// Cost distances (b - p0, p1 - b) are kept up to this bound.
constexpr int kLowresMaxDistance = 18;
// Estimated QP meaning "no estimate".
constexpr int32_t kNoQpEstimate = 105;
// x of the first vector of a distance whose search has not run.
constexpr int16_t kLowresMvUnset = 0x7fff;
// A macroblock's chosen cost against the previous frame (mb_costs[1][0]):
// the cost in the low bits, and this bit when inter won over intra.
constexpr int32_t kChosenCostMask = 0x3fff;
constexpr int32_t kInterListBit = 1 << 14;

struct ComLowres : EncMemory {
  EncPlaneBase *planes[4];  // whole-sample, then horizontal, vertical, centre half-sample
  int32_t stride;
  int32_t width, height;
  int32_t mb_width, mb_height, mb_count;
  uint8_t held;      // kept by the lookahead as the reference of its next decision
  uint8_t prepared;  // built, with its adaptive-quantisation and intra results, for the current picture
  int32_t type_request;
  int32_t frame_index;
  int32_t coded_number;
  int32_t estimated_qp;
  int32_t avg_inter_cost;
  float moving_fraction;
  // The macroblock rows whose inter cost against the previous frame was not
  // measured but copied from the row below (every other row under
  // LHInterlaced): their parity, -1 for none.
  int32_t copied_row_parity;
  double flat_fraction;
  int64_t chosen_cost, plain_cost, intra_cost_total;
  const int32_t *chosen_rows;
  float *qp_offset;
  float *qp_offset_aq;
  int32_t *ac_energy;
  uint16_t *inv_qscale;
  int32_t *intra_cost;
  uint16_t *propagate;
  // By distance pair [b - p0][p1 - b]: only [0][0] (intra) and [1][0] (the
  // previous frame) are ever estimated.
  int32_t *row_costs[2][2];
  uint16_t *mb_costs[2][2];
  int32_t totals[kLowresMaxDistance][kLowresMaxDistance];     // plain; -1 = not computed
  int32_t totals_aq[kLowresMaxDistance][kLowresMaxDistance];  // weighted; -1 = not computed
  MotionVector *mvs[2];  // quarter samples of the lowres plane, against the frames 1 and 2 back
  int32_t *mv_costs[2];
  MotionVector *lowres_move;  // |change| of the whole-sample vector made by the cross search
};

// Lays out the arrays (zero-filled) and the four planes. With plane_owner
// the planes' samples are reserved in that arena (the input frame's), and
// lowres_frame_attach hands them their blocks after its commit.
ComLowres *lowres_frame_create(const EncSizeAndPos *geometry, EncMemory *plane_owner = nullptr);
void lowres_frame_attach(ComLowres *lowres, EncMemory &plane_owner);
void lowres_frame_destroy(ComLowres *lowres);
// Resets the results and builds the planes from the frame's picture (whose
// own luma border it extends when the frame holds a copy).
void lowres_frame_build(ComLowres *lowres, InputFrame *frame, const oriel_param *param);

}  // namespace oriel_ns

#endif
