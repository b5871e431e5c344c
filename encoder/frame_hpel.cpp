// Half-pel planes of reconstructed reference frames.
#include <cstring>

#include "common/dsp.h"
#include "frame.h"

namespace oriel_ns {

namespace {

// The half-pel filter works on an area 8 samples beyond the picture on every
// side; the rest of the 32-sample border is replicated from it.
constexpr int32_t kFilterMargin = 8;
// Columns at each edge of the filtered area that are replaced by replication.
constexpr int32_t kUnreliableColumns = 4;

uint8_t *sample_at(EncPlaneBase *plane, int32_t x, int32_t y) {
  return plane->origin + ptrdiff_t(y) * plane->stride + x;
}

// Replaces the outer columns of filtered rows first .. last by the nearest reliable one.
void hpel_fix_sides(EncPlaneBase *plane, int32_t first, int32_t last) {
  const int32_t left_keep = -kUnreliableColumns;
  const int32_t right_keep = plane->aligned_width + kUnreliableColumns - 1;
  for (int32_t y = first; y <= last; y++) {
    uint8_t *row = sample_at(plane, 0, y);
    memset(row - plane->border, row[left_keep], size_t(left_keep + plane->border));
    memset(row + right_keep + 1, row[right_keep],
           size_t(plane->aligned_width + plane->border - right_keep - 1));
  }
}

void hpel_copy_rows(EncPlaneBase *plane, int32_t from, int32_t first, int32_t last) {
  const uint8_t *source = sample_at(plane, -plane->border, from);
  for (int32_t y = first; y <= last; y++)
    memcpy(sample_at(plane, -plane->border, y), source, size_t(plane->stride));
}

// Filters rows first .. last of the area that starts kFilterMargin left of the picture.
void hpel_filter_band(ComFdec *frame, const DspFunctions *dsp, int32_t first, int32_t last) {
  EncPlaneBase *luma = frame->luma;
  dsp->hpel_filter(
      sample_at(frame->hpel[0], -kFilterMargin, first), sample_at(frame->hpel[1], -kFilterMargin, first),
      sample_at(frame->hpel[2], -kFilterMargin, first), sample_at(luma, -kFilterMargin, first), luma->stride,
      luma->aligned_width + 2 * kFilterMargin, last - first + 1, frame->hpel_scratch);
  for (EncPlaneBase *plane : frame->hpel) hpel_fix_sides(plane, first, last);
}

}  // namespace

void recon_interpolate_hpel(ComFdec *frame, const DspFunctions *dsp) {
  const int32_t first = -kFilterMargin, last = frame->luma->aligned_height + kFilterMargin - 1;
  hpel_filter_band(frame, dsp, first, last);
  for (EncPlaneBase *plane : frame->hpel) {
    hpel_copy_rows(plane, first, -plane->border, first - 1);
    hpel_copy_rows(plane, last, last + 1, plane->aligned_height + plane->border - 1);
  }
}

void recon_interpolate_hpel_rows(ComFdec *frame, int32_t row, bool last, const DspFunctions *dsp) {
  const int32_t first = 16 * row - kFilterMargin;
  const int32_t end = last ? frame->luma->aligned_height + kFilterMargin - 1 : first + 15;
  hpel_filter_band(frame, dsp, first, end);
  for (EncPlaneBase *plane : frame->hpel) {
    if (row == 0) hpel_copy_rows(plane, first, -plane->border, first - 1);
    if (last) hpel_copy_rows(plane, end, end + 1, plane->aligned_height + plane->border - 1);
  }
}

}  // namespace oriel_ns
