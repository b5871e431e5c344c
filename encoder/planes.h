// Picture planes: the bordered plane buffer of encoder-owned pictures and the
// borderless view of a caller's plane, with the border replication and the
// padded copies of partial macroblocks at the right and bottom edges.
#ifndef ORIEL_PLANES_H
#define ORIEL_PLANES_H

#include <cstdint>

#include "memory.h"

namespace oriel_ns {

// Samples at x in -border .. aligned_width + border - 1 and y likewise are
// addressable; width .. aligned_width - 1 holds coded samples (whole
// macroblocks), the border holds replicated ones.
struct EncPlaneBase {
  EncMemory arena;
  int32_t width, height;                  // visible size
  int32_t aligned_width, aligned_height;  // rounded up to block
  int32_t block;
  int32_t border;  // pad + block on every side
  int32_t last_block_x, last_block_y;
  int32_t stride;
  uint8_t *buffer;
  uint8_t *origin;  // sample (0, 0)
};

// A view on a caller's plane; no pixels of its own.
struct SrcPlane {
  const uint8_t *data;
  int32_t block;  // 16 luma, 8 chroma
  int32_t unit;   // rounding unit of the padded copy: half the geometry's pad
  int32_t stride;
};

EncPlaneBase *plane_base_create(int32_t width, int32_t height, int32_t block, int32_t pad);
// A plane whose samples live in its owner's arena: reserved there now, and
// handed the owner's next block by plane_base_attach after the commit.
EncPlaneBase *plane_base_reserve_in(EncMemory &owner, int32_t width, int32_t height, int32_t block, int32_t pad);
void plane_base_attach(EncPlaneBase *plane, EncMemory &owner);
// Frees the plane's own block, if it has one, and the plane.
void plane_base_destroy(EncPlaneBase *plane);

// Copies copy_height rows of copy_width samples to the origin, pads each row
// to target_width with its last sample and repeats the last row down to
// target_height.
void plane_copy_in(EncPlaneBase *plane, const uint8_t *source, int32_t source_stride, int32_t copy_width,
                   int32_t copy_height, int32_t target_width, int32_t target_height);

// Replicates the edges of the whole aligned plane into its border.
void plane_expand_border(EncPlaneBase *plane);
// Border replication for the rows that finished macroblock row `row` makes
// final (deblocking still changes the last rows of a macroblock row until
// the next row is done, hence the lag).
void plane_expand_border_rows(EncPlaneBase *plane, int32_t row, bool last);
// Completes a half-resolution plane of which only valid_width x valid_rows
// samples were computed from the full-resolution source.
void plane_expand_border_partial(EncPlaneBase *plane, const uint8_t *source, int32_t source_stride,
                                 int32_t valid_width, int32_t valid_rows);

// Copies a width x height rectangle at (x, y) of the view and pads it to
// multiples of the view's unit by repeating the last column and row.
void src_plane_copy_padded(const SrcPlane *view, int32_t x, int32_t y, uint8_t *destination,
                           int32_t destination_stride, int32_t width, int32_t height);
// Completes a block of which valid_width x valid_height samples are filled
// to the view's block size.
void src_block_pad(const SrcPlane *view, int32_t x, int32_t y, uint8_t *block, int32_t destination_stride,
                   int32_t valid_width, int32_t valid_height);

}  // namespace oriel_ns

#endif
