// Motion search of one partition against one reference: the start vector
// from the predictor and the candidates, the integer patterns (small
// diamond, hexagon, uneven-cross multi-hexagon) and the refinement to half
// and quarter samples on the reference's half-pel planes.
#ifndef ORIEL_ME_SEARCH_H
#define ORIEL_ME_SEARCH_H

#include <cstddef>
#include <cstdint>

#include "inter_context.h"

namespace oriel_ns {

// Leaves the best quarter-pel vector, its cost and its vector cost in blk.
// cands are quarter-pel; allow_cross lets the cross search run.
void me_search(EncInter *ctx, MeBlock *blk, const MotionVector *cands, int count, bool allow_cross);
// The start selection and one diamond step; blk.mv_cost is not written.
void me_search_quick(EncInter *ctx, MeBlock *blk, const MotionVector *cands, int count);

// The one or two half-pel planes (full, horizontal, vertical, centre) whose
// average is the quarter-pel prediction at v, by phase ((y & 3) << 2) | (x & 3).
struct QpelSources {
  const uint8_t *first, *second;
  bool average;
};
inline constexpr uint8_t kQpelFirstPlane[16] = {0, 1, 1, 1, 0, 1, 1, 1, 2, 3, 3, 3, 0, 1, 1, 1};
inline constexpr uint8_t kQpelSecondPlane[16] = {0, 0, 1, 0, 2, 2, 3, 2, 2, 2, 3, 2, 2, 2, 3, 2};
inline QpelSources qpel_sources(const uint8_t *const planes[4], int stride, MotionVector v) {
  const int p = ((v.y & 3) << 2) | (v.x & 3);
  const ptrdiff_t d = ptrdiff_t(v.y >> 2) * stride + (v.x >> 2);
  return {planes[kQpelFirstPlane[p]] + d + ((v.y & 3) == 3 ? stride : 0),
          planes[kQpelSecondPlane[p]] + d + ((v.x & 3) == 3 ? 1 : 0), (p & 5) != 0};
}

// Quarter-pel prediction of a block at vector v from the four planes (plane
// stride `stride`). The get forms return the plane itself when no averaging
// is needed (setting *out_stride to the plane's stride), else buf, filled at
// the caller's *out_stride.
const uint8_t *qpel_ref_get(int *out_stride, uint8_t *buf, const uint8_t *const planes[4], int stride,
                            MotionVector v, int k);
// Into buf at stride 16.
void qpel_ref_copy(uint8_t *buf, const uint8_t *const planes[4], int stride, MotionVector v, int k);
// Like qpel_ref_get with one extra row (cols equal to the block width) or
// four extra columns, so that two neighbouring vectors share one buffer.
const uint8_t *qpel_ref_get_ext(int *out_stride, uint8_t *buf, const uint8_t *const planes[4], int stride,
                                MotionVector v, int cols, int k);

void subpel_refine_full(EncInter *ctx, MeBlock *blk);
void subpel_refine_fast(EncInter *ctx, MeBlock *blk);
// SAD only; blk.cost stays a SAD cost and mv_cost is not written.
void subpel_refine_sad(EncInter *ctx, MeBlock *blk);

// Block widths and heights by size index.
constexpr int kBlockWidth[7] = {16, 16, 8, 8, 8, 4, 4};
constexpr int kBlockHeight[7] = {16, 8, 16, 8, 4, 8, 4};

}  // namespace oriel_ns

#endif
