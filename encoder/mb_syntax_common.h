// What both entropy writers read of a decided macroblock: where its levels
// lie in the candidate store, how P 8x8 blocks split into sub-partitions,
// when the 8x8 transform flag is sent, which intra mode is predicted (the
// analysis predicts the same way) and the QP change sent.
#ifndef ORIEL_MB_SYNTAX_COMMON_H
#define ORIEL_MB_SYNTAX_COMMON_H

#include <algorithm>
#include <cstdint>

#include "chroma_residual.h"
#include "geometry.h"
#include "mb_context.h"

namespace oriel_ns {

// Levels of the decided luma: the half that is not the candidate.
inline int16_t *decided_luma_levels(SwapBuffer *s, const PartitionTree *tree) {
  return swap_buffer_luma_levels(s, tree, 1 - s->luma_candidate);
}

// plane: 1 Cb, 2 Cr.
inline int16_t *decided_chroma_levels(SwapBuffer *s, const PartitionTree *tree, int plane) {
  return swap_buffer_chroma_levels(s, tree, s->chroma_decided) + kChromaPlaneLevels * (plane - 1);
}

// Eight-column grid entries of the four 8x8 blocks.
constexpr int kBlock8x8Entry[4] = {9, 11, 25, 27};

struct SubPartition {
  int dx;  // grid offset from the 8x8 block's first entry
  int width4, height4;
  bool no_top_right;
};
// By sub-macroblock code: 4x4, 8x4, 4x8, 8x8.
constexpr SubPartition kSubPartitions[4][4] = {
    {{0, 1, 1, false}, {1, 1, 1, false}, {8, 1, 1, false}, {9, 1, 1, true}},
    {{0, 2, 1, false}, {8, 2, 1, true}},
    {{0, 1, 2, false}, {1, 1, 2, false}},
    {{0, 2, 2, false}},
};
constexpr int kSubPartitionCount[4] = {4, 2, 2, 1};

inline bool is_intra_type(int mb_type) { return mb_type < kMbP16x16; }

// Inter types whose partitions are all 8x8 or larger may use the 8x8 transform.
inline bool transform_8x8_eligible(const MbCache *c) {
  if (c->mb_type == kMbP16x16 || (c->mb_type >= kMbBFirst && c->mb_type <= kMbBLast)) return true;
  if (c->mb_type == kMbP8x8)
    return std::all_of(c->sub_type, c->sub_type + 4, [](uint8_t s) { return s == kSub8x8; });
  return false;
}

// The intra mode predicted for the block at a six-column grid cell from its
// left and top neighbours: DC when either is missing.
inline int predicted_intra_mode(const MbCache *c, int cell, bool high_nibble) {
  const int shift = high_nibble ? 4 : 0;
  const int left = (c->intra_mode_cache[cell - 1] >> shift) & 15;
  const int top = (c->intra_mode_cache[cell - 6] >> shift) & 15;
  return (left == 15 || top == 15) ? 2 : std::min(left, top);
}

struct IntraModeChoice {
  int predicted, mode;
};
// The mode of the block at a six-column grid cell and the one predicted for it.
inline IntraModeChoice intra_mode_choice(const MbCache *c, int cell, bool high_nibble) {
  return {predicted_intra_mode(c, cell, high_nibble), (c->intra_mode_cache[cell] >> (high_nibble ? 4 : 0)) & 15};
}

// An Intra 16x16 macroblock without any coefficient keeps the predicted QP
// rather than raising it.
inline bool keeps_predicted_qp(const MbCache *c) {
  const bool dc_coded = ((c->nz_mask[0] | c->nz_mask[1] | c->nz_mask[2]) >> kNzDcBit) & 1;
  return c->mb_type == kMbI16x16 && c->cbp_luma == 0 && c->cbp_chroma == 0 && !dc_coded && c->qp > c->last_qp;
}

// The QP change the macroblock sends, taken modulo 52 into -26..25.
inline int qp_delta_to_code(const MbCache *c) {
  int delta = keeps_predicted_qp(c) ? 0 : c->qp - c->last_qp;
  if (delta < -26) delta += 52;
  if (delta > 25) delta -= 52;
  return delta;
}

// The writers' form: the macroblock also takes the QP it codes.
inline int coded_qp_delta(MbCache *c) {
  if (keeps_predicted_qp(c)) c->qp = c->last_qp;
  return qp_delta_to_code(c);
}

}  // namespace oriel_ns

#endif
