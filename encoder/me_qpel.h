// Quarter-sample luma prediction from a reference's four half-pel planes
// (full, horizontal, vertical, centre): the one or two planes a vector
// reads, and the block formed from them.
#ifndef ORIEL_ME_QPEL_H
#define ORIEL_ME_QPEL_H

#include <cstddef>
#include <cstdint>

#include "common/dsp.h"
#include "mb_context_types.h"

namespace oriel_ns {

// The planes whose average is the prediction at v, by phase
// ((y & 3) << 2) | (x & 3); one plane alone when average is false.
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

// Quarter-pel prediction of a block of size k at vector v from the four
// planes (plane stride `stride`). The get forms return the plane itself when
// no averaging is needed (setting *out_stride to the plane's stride), else
// buf, filled at the caller's *out_stride.
inline const uint8_t *qpel_ref_get(int *out_stride, uint8_t *buf, const uint8_t *const planes[4], int stride,
                                   MotionVector v, int k) {
  const QpelSources s = qpel_sources(planes, stride, v);
  if (!s.average) {
    *out_stride = stride;
    return s.first;
  }
  g_dsp.avg[k](buf, *out_stride, s.first, stride, s.second, stride);
  return buf;
}
// Into buf at stride 16.
inline void qpel_ref_copy(uint8_t *buf, const uint8_t *const planes[4], int stride, MotionVector v, int k) {
  const QpelSources s = qpel_sources(planes, stride, v);
  if (s.average)
    g_dsp.avg[k](buf, 16, s.first, stride, s.second, stride);
  else
    g_dsp.copy[k](buf, 16, s.first, stride);
}
// Like qpel_ref_get with one extra row (cols equal to the block width) or
// four extra columns, so that two neighbouring vectors share one buffer.
inline const uint8_t *qpel_ref_get_ext(int *out_stride, uint8_t *buf, const uint8_t *const planes[4], int stride,
                                       MotionVector v, int cols, int k) {
  const QpelSources s = qpel_sources(planes, stride, v);
  if (!s.average) {
    *out_stride = stride;
    return s.first;
  }
  g_dsp.avg_ext[2 * k + (cols == kBlockWidth[k] ? 0 : 1)](buf, *out_stride, s.first, stride, s.second, stride);
  return buf;
}

}  // namespace oriel_ns

#endif
