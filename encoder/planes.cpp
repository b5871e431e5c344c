/*
 * Manages bordered 8-bit sample planes. Layout sizes a plane to whole blocks plus a border of pad
 * + block on every side. The samples live either in the plane's own arena or in an owner's arena:
 * a space is reserved there first and attached after the owner commits. Source pixels enter
 * through plane_copy_in, and the border functions then copy edge samples outward, for the whole
 * plane at once or row by row behind deblocking. The SrcPlane helpers only read the caller's plane
 * and write padded copies elsewhere.
 */
#include "planes.h"

#include <cstring>

namespace oriel_ns {

namespace {

// Example: rounding 1080 to a unit of 16 gives 1088.
int32_t round_up(int32_t v, int32_t unit) { return (v + unit - 1) / unit * unit; }

// Negative y reaches the top border rows, since origin sits border rows into the buffer.
uint8_t *row_at(const EncPlaneBase *plane, int32_t y) { return plane->origin + ptrdiff_t(y) * plane->stride; }

// Left and right borders of rows first .. first + count - 1.
void extend_sides(EncPlaneBase *plane, int32_t first, int32_t count) {
  for (int32_t y = first; y < first + count; y++) {
    uint8_t *row = row_at(plane, y);
    memset(row - plane->border, row[0], size_t(plane->border));
    memset(row + plane->aligned_width, row[plane->aligned_width - 1], size_t(plane->border));
  }
}

// Copies the full row `from` (borders included) into rows first .. last.
void copy_row_into(EncPlaneBase *plane, int32_t from, int32_t first, int32_t last) {
  const uint8_t *source = row_at(plane, from) - plane->border;
  for (int32_t y = first; y <= last; y++)
    memcpy(row_at(plane, y) - plane->border, source, size_t(plane->stride));
}

void extend_top(EncPlaneBase *plane) { copy_row_into(plane, 0, -plane->border, -1); }

void extend_bottom(EncPlaneBase *plane) {
  copy_row_into(plane, plane->aligned_height - 1, plane->aligned_height,
                plane->aligned_height + plane->border - 1);
}

// Rounded mean: 3 and 4 give 4.
int avg2(int a, int b) { return (a + b + 1) >> 1; }

// Example: 1920x1080, block 16, pad 32 gives an aligned size of 1920x1088, a border of 48, a
// stride of 2016 and last blocks 119 and 67.
EncPlaneBase *plane_base_layout(int32_t width, int32_t height, int32_t block, int32_t pad) {
  auto *plane = new EncPlaneBase();
  plane->width = width;
  plane->height = height;
  plane->block = block;
  plane->aligned_width = round_up(width, block);
  plane->aligned_height = round_up(height, block);
  plane->border = pad + block;
  plane->last_block_x = plane->aligned_width / block - 1;
  plane->last_block_y = plane->aligned_height / block - 1;
  plane->stride = plane->aligned_width + 2 * plane->border;
  return plane;
}

int32_t plane_base_bytes(const EncPlaneBase *plane) {
  // For the example above, 2016 * (1088 + 96) = 2386944 bytes.
  return plane->stride * (plane->aligned_height + 2 * plane->border);
}

void plane_base_set_buffer(EncPlaneBase *plane, uint8_t *buffer) {
  plane->buffer = buffer;
  plane->origin = plane->buffer + ptrdiff_t(plane->border) * plane->stride + plane->border;
}

}  // namespace

EncPlaneBase *plane_base_create(int32_t width, int32_t height, int32_t block, int32_t pad) {
  EncPlaneBase *plane = plane_base_layout(width, height, block, pad);
  plane->arena.reserve(plane_base_bytes(plane));
  plane->arena.commit("EncPlaneBase");
  plane_base_set_buffer(plane, plane->arena.get<uint8_t>());
  return plane;
}

// Only reserves space in the owner; buffer and origin stay unset until plane_base_attach.
EncPlaneBase *plane_base_reserve_in(EncMemory &owner, int32_t width, int32_t height, int32_t block, int32_t pad) {
  EncPlaneBase *plane = plane_base_layout(width, height, block, pad);
  owner.reserve(plane_base_bytes(plane));
  return plane;
}

void plane_base_attach(EncPlaneBase *plane, EncMemory &owner) { plane_base_set_buffer(plane, owner.get<uint8_t>()); }

void plane_base_destroy(EncPlaneBase *plane) {
  if (!plane) return;
  aligned_free(plane->arena.base);
  delete plane;
}

// copy_width and copy_height must be at least 1, because the padding reads the last copied column
// and row. Nothing beyond target_width is written; that is left to the border functions.
void plane_copy_in(EncPlaneBase *plane, const uint8_t *source, int32_t source_stride, int32_t copy_width,
                   int32_t copy_height, int32_t target_width, int32_t target_height) {
  for (int32_t y = 0; y < copy_height; y++) {
    uint8_t *row = row_at(plane, y);
    memcpy(row, source + ptrdiff_t(y) * source_stride, size_t(copy_width));
    if (target_width > copy_width)
      memset(row + copy_width, row[copy_width - 1], size_t(target_width - copy_width));
  }
  for (int32_t y = copy_height; y < target_height; y++)
    memcpy(row_at(plane, y), row_at(plane, copy_height - 1), size_t(target_width));
}

void plane_expand_border(EncPlaneBase *plane) {
  extend_sides(plane, 0, plane->aligned_height);
  extend_top(plane);
  extend_bottom(plane);
}

void plane_expand_border_rows(EncPlaneBase *plane, int32_t row, bool last) {
  // Rows still open to deblocking are taken as 4 for 16-row blocks and 2 otherwise. They are
  // redone with the next row. For example, with block 16 and row 3, rows 44..59 are extended, and
  // 60..63 wait for row 4.
  int32_t lag = plane->block == 16 ? 4 : 2;
  int32_t lead = row > 0 ? lag : 0;
  int32_t first = row * plane->block - lead;
  int32_t count = plane->block;
  if (last) {
    // For the last row, the count runs to the aligned bottom plus the lead rows. For example, with
    // aligned height 1088 and row 67 it is 16 + 4 = 20, covering rows 1068..1087. The count drops
    // to 0 if the row lies beyond the plane.
    count = plane->aligned_height - row * plane->block;
    if (count < 0) count = 0;
    count += lead;
  }
  extend_sides(plane, first, count);
  if (row == 0) extend_top(plane);
  if (last) extend_bottom(plane);
}

// Sample (x, y) of this plane pairs with source samples around (2x, 2y). When fewer columns than
// width were computed, the right fill averages source column 2a - 1 over rows 2y and 2y + 1.
void plane_expand_border_partial(EncPlaneBase *plane, const uint8_t *source, int32_t source_stride,
                                 int32_t valid_width, int32_t valid_rows) {
  const int32_t a = valid_width, n = valid_rows, border = plane->border;
  // The fill stops at width + border, not at aligned_width + border.
  const int32_t right_end = plane->width + border;  // one past the last sample filled on the right
  auto src = [&](int32_t x, int32_t y) { return int(source[ptrdiff_t(y) * source_stride + x]); };
  for (int32_t y = 0; y < n; y++) {
    uint8_t *row = row_at(plane, y);
    memset(row - border, row[0], size_t(border));
    if (a == plane->width) {
      memset(row + a, row[a - 1], size_t(right_end - a));
    } else {
      // The missing columns continue the last computed source column.
      memset(row + a, avg2(src(2 * a - 1, 2 * y), src(2 * a - 1, 2 * y + 1)), size_t(right_end - a));
    }
  }
  extend_top(plane);
  const int32_t bottom_end = plane->aligned_height + border - 1;
  // When every row was computed, the last row is simply repeated to the bottom of the border.
  if (n == plane->height) {
    copy_row_into(plane, n - 1, n, bottom_end);
    return;
  }
  // Row n has only one source row (odd source height): build it from that row.
  const int32_t sy = 2 * n - 1;
  // Row n is built horizontally from source row 2n - 1 alone, and each of its samples averages two
  // neighbouring source columns.
  uint8_t *row = row_at(plane, n);
  for (int32_t x = 0; x < a; x++) row[x] = uint8_t(avg2(src(2 * x, sy), src(2 * x + 1, sy)));
  memset(row - border, avg2(src(0, sy), src(1, sy)), size_t(border));
  // With every column computed, the right fill averages source columns 2a - 2 and 2a - 1;
  // otherwise it takes column 2a - 1 alone.
  int right = a == plane->width ? avg2(src(2 * a - 1, sy), src(2 * a - 2, sy)) : src(2 * a - 1, sy);
  memset(row + a, right, size_t(right_end - a));
  // Rows below n copy the finished row n with its borders.
  copy_row_into(plane, n, n + 1, bottom_end);
}

void src_plane_copy_padded(const SrcPlane *view, int32_t x, int32_t y, uint8_t *destination,
                           int32_t destination_stride, int32_t width, int32_t height) {
  // Example: width 13 with unit 4 gives 16 columns, and columns 13..15 repeat column 12. width and
  // height must be at least 1.
  const int32_t cols = round_up(width, view->unit), rows = round_up(height, view->unit);
  for (int32_t r = 0; r < height; r++) {
    uint8_t *out = destination + ptrdiff_t(r) * destination_stride;
    memcpy(out, view->data + ptrdiff_t(y + r) * view->stride + x, size_t(width));
    if (width < cols) memset(out + width, out[width - 1], size_t(cols - width));
  }
  for (int32_t r = height; r < rows; r++)
    memcpy(destination + ptrdiff_t(r) * destination_stride,
           destination + ptrdiff_t(height - 1) * destination_stride, size_t(cols));
}

// The valid part is already in the block; only the edge sample of each row is read again from the
// view. Example: block 16, valid 10x12 fills columns 10..15 of rows 0..11 from source column x +
// 9, and rows 12..15 copy row 11.
void src_block_pad(const SrcPlane *view, int32_t x, int32_t y, uint8_t *block, int32_t destination_stride,
                   int32_t valid_width, int32_t valid_height) {
  const int32_t size = view->block;
  if (valid_width < size) {
    for (int32_t r = 0; r < valid_height; r++) {
      uint8_t edge = view->data[ptrdiff_t(y + r) * view->stride + x + valid_width - 1];
      memset(block + ptrdiff_t(r) * destination_stride + valid_width, edge, size_t(size - valid_width));
    }
  }
  for (int32_t r = valid_height; r < size; r++)
    memcpy(block + ptrdiff_t(r) * destination_stride,
           block + ptrdiff_t(valid_height - 1) * destination_stride, size_t(size));
}

}  // namespace oriel_ns
