// Picture geometry (macroblock counts, partial last column and row, position
// tables) and the partition tree (every macroblock partition with its
// positions and coefficient offsets). Both are built once at open and only
// read afterwards, by every frame thread without locks.
#ifndef ORIEL_GEOMETRY_H
#define ORIEL_GEOMETRY_H

#include <cstdint>

#include "memory.h"

namespace oriel_ns {

struct EncSizeAndPos {
  EncMemory arena;
  int32_t plane_width[3];
  int32_t plane_height[3];
  int32_t log2_subsample[3];
  int32_t block[3];  // macroblock size per plane
  int32_t pad[3];    // border that frame planes add to one block
  int32_t mb_width;
  int32_t mb_height;
  int32_t mb_count;
  int32_t last_mb_x;
  int32_t last_mb_y;
  int32_t last_col_width;   // luma width of the last column, 1..16
  int32_t last_row_height;  // luma height of the last row, 1..16
  int32_t *col_width;       // [mb_width]
  int32_t *row_height;      // [mb_height]
  int32_t *mb_x;            // [mb_count], raster order
  int32_t *mb_y;            // [mb_count]
  int32_t **row_index;      // [mb_height]: row_index[y][x] = y * mb_width + x
  int32_t *mb_index;        // [mb_count], the storage behind row_index
  uint8_t *mb_partial;      // [mb_count]: 1 when the column or row is not 16 wide

  // Chroma sizes equal the luma sizes (s = 0) unless the chroma width differs.
  EncSizeAndPos(int32_t width, int32_t height, int32_t chroma_width, int32_t chroma_height);
  ~EncSizeAndPos();
  EncSizeAndPos(const EncSizeAndPos &) = delete;
  EncSizeAndPos &operator=(const EncSizeAndPos &) = delete;
};

// Positions relative to the macroblock's top-left luma sample.
struct PartitionRecord {
  uint8_t x4, y4;  // in 4x4 units (2-sample units for the chroma record)
  uint8_t x, y;    // in samples
  uint8_t grid6;   // 7 + x4 + 6 y4: six-column neighbour grid of the macroblock cache
  uint8_t grid8;   // 9 + x4 + 8 y4: eight-column grid
  uint8_t w4, h4;
  uint8_t width, height;
  uint16_t area;
  int16_t coef_offset;  // bytes into the coefficient store; -1 without residual of its own
};

struct SpecialBlockRecord {
  uint8_t x4, y4, x, y, grid6, grid8, w4, h4, width, height;
  uint16_t area;
  uint16_t coef_offset;
  uint16_t coef_count;  // coefficients plus DC values
};

struct PartitionTree {
  static constexpr int kRecords = 42;
  static constexpr int kSpecial = 2;

  EncMemory arena;
  // Sizes from which the macroblock context lays out its swap buffer:
  // [0] partition coefficient store, [1] special-record store, [2], [3] fixed.
  uint16_t buffer_total[4];
  uint8_t record_count;
  uint8_t special_count;
  uint8_t first_16x16, first_8x8, first_4x4;
  uint8_t mode_first[4];         // 16x16, 8x16, 16x8, 8x8
  uint8_t quadrant_first[4][4];  // per quadrant: 8x8, 4x8, 8x4, 4x4
  uint8_t chroma_record;
  PartitionRecord *records;     // [kRecords]
  SpecialBlockRecord *special;  // [kSpecial]: 16x16 intra luma with DC, one chroma plane with DC

  PartitionTree();
  ~PartitionTree();
  PartitionTree(const PartitionTree &) = delete;
  PartitionTree &operator=(const PartitionTree &) = delete;
};

void partition_tree_build(PartitionTree *tree);
void partition_tree_build_special(PartitionTree *tree);
// Appends one record; one with coefficients takes the next place in the
// coefficient store (16-bit values).
void partition_record_add(PartitionTree *tree, int x, int y, bool chroma, int width, int height,
                          bool has_coefficients);

}  // namespace oriel_ns

#endif
