/*
 * Builds the picture geometry and the partition tree declared in geometry.h. The geometry
 * constructor derives macroblock counts and the partial last column and row from the luma size. It
 * then lays out every per-macroblock table in one arena block, and the get order must match the
 * reserve order. The partition tree constructor does the same for its two record arrays and then
 * fills them. partition_tree_build appends the 42 ordinary records through partition_record_add,
 * which also hands out byte offsets in the coefficient store, and partition_tree_build_special
 * adds the two records carrying DC values.
 */
#include "geometry.h"

namespace oriel_ns {

EncSizeAndPos::EncSizeAndPos(int32_t width, int32_t height, int32_t chroma_width, int32_t chroma_height) {
  // s is 1 whenever the chroma width differs from the luma width, which halves the chroma block
  // and border to 8; chroma_height plays no part in this choice.
  int32_t s = chroma_width != width ? 1 : 0;
  plane_width[0] = width;
  plane_height[0] = height;
  for (int i = 1; i < 3; i++) {
    plane_width[i] = chroma_width;
    plane_height[i] = chroma_height;
  }
  for (int i = 0; i < 3; i++) {
    log2_subsample[i] = i ? s : 0;
    block[i] = pad[i] = 16 >> log2_subsample[i];
  }
  mb_width = (width + 15) / 16;
  mb_height = (height + 15) / 16;
  mb_count = mb_width * mb_height;
  last_mb_x = mb_width - 1;
  last_mb_y = mb_height - 1;
  // Width 1000 gives 1015 % 16 + 1 = 8, the 1000 - 62 * 16 samples of the last column; width 1024
  // gives 16, so an exact multiple leaves no partial column.
  last_col_width = (width + 15) % 16 + 1;
  last_row_height = (height + 15) % 16 + 1;

  // The get calls below take the blocks in this reserve order, so the two lists must stay in step
  // when a table is added or removed.
  arena.reserve<int32_t>(mb_width);
  arena.reserve<int32_t>(mb_height);
  arena.reserve<int32_t>(mb_count);
  arena.reserve<int32_t>(mb_count);
  arena.reserve<int32_t *>(mb_height);
  arena.reserve<int32_t>(mb_count);
  arena.reserve<uint8_t>(mb_count);
  arena.commit("EncSizeAndPos");
  col_width = arena.get<int32_t>();
  row_height = arena.get<int32_t>();
  mb_x = arena.get<int32_t>();
  mb_y = arena.get<int32_t>();
  row_index = arena.get<int32_t *>();
  mb_index = arena.get<int32_t>();
  mb_partial = arena.get<uint8_t>();

  // row_index only holds row pointers into mb_index; the nested loop below writes the indices
  // through them.
  for (int32_t y = 0; y < mb_height; y++) row_index[y] = mb_index + y * mb_width;
  for (int32_t x = 0; x < mb_width; x++) col_width[x] = x == last_mb_x ? last_col_width : 16;
  for (int32_t y = 0; y < mb_height; y++) row_height[y] = y == last_mb_y ? last_row_height : 16;
  for (int32_t y = 0; y < mb_height; y++) {
    for (int32_t x = 0; x < mb_width; x++) {
      int32_t i = y * mb_width + x;
      mb_partial[i] = col_width[x] != 16 || row_height[y] != 16;
      mb_x[i] = x;
      mb_y[i] = y;
      row_index[y][x] = i;
    }
  }
}

EncSizeAndPos::~EncSizeAndPos() { aligned_free(arena.base); }

PartitionTree::PartitionTree()
    : buffer_total(),
      record_count(0),
      special_count(0),
      first_16x16(0),
      first_8x8(0),
      first_4x4(0),
      mode_first(),
      quadrant_first(),
      chroma_record(0) {
  // One arena holds both arrays; kRecords must cover every record partition_tree_build appends,
  // since partition_record_add writes without a bound check.
  arena.reserve<PartitionRecord>(kRecords);
  arena.reserve<SpecialBlockRecord>(kSpecial);
  arena.commit("PartitionTree");
  records = arena.get<PartitionRecord>();
  special = arena.get<SpecialBlockRecord>();
  partition_tree_build(this);
  partition_tree_build_special(this);
}

PartitionTree::~PartitionTree() { aligned_free(arena.base); }

void partition_record_add(PartitionTree *tree, int x, int y, bool chroma, int width, int height,
                          bool has_coefficients) {
  int d = chroma ? 2 : 4;
  PartitionRecord &r = tree->records[tree->record_count++];
  r.x4 = uint8_t(x / d);
  r.y4 = uint8_t(y / d);
  r.x = uint8_t(x);
  r.y = uint8_t(y);
  // The grids have one column and row before the macroblock, so (0, 0) maps to 7 and 9; the luma
  // 4x4 at x = y = 12 has x4 = y4 = 3 and grid8 = 24 + 3 + 9 = 36.
  r.grid6 = uint8_t(6 * r.y4 + r.x4 + 7);
  r.grid8 = uint8_t(8 * r.y4 + r.x4 + 9);
  r.w4 = uint8_t(width / d);
  r.h4 = uint8_t(height / d);
  r.width = uint8_t(width);
  r.height = uint8_t(height);
  r.area = uint16_t(width * height);
  r.coef_offset = -1;
  // Offsets advance 2 bytes per sample: the 16x16 takes 0..511, the 8x8 blocks start at 512, 640,
  // 768 and 896, the 4x4 blocks at 1024 on, ending at 1536.
  if (has_coefficients) {
    r.coef_offset = int16_t(tree->buffer_total[0]);
    tree->buffer_total[0] = uint16_t(tree->buffer_total[0] + 2 * width * height);
  }
}

void partition_tree_build(PartitionTree *tree) {
  static const int quadrant_x[4] = {0, 8, 0, 8};
  static const int quadrant_y[4] = {0, 0, 8, 8};
  tree->record_count = 0;
  tree->buffer_total[0] = 0;

  // Order is one 16x16, two 8x16, two 16x8, four 8x8, then per quadrant two 4x8 and two 8x4,
  // sixteen 4x4, and one chroma record: 1 + 2 + 2 + 4 + 16 + 16 + 1 = 42.
  tree->first_16x16 = tree->mode_first[0] = tree->record_count;
  partition_record_add(tree, 0, 0, false, 16, 16, true);
  tree->mode_first[1] = tree->record_count;
  partition_record_add(tree, 0, 0, false, 8, 16, false);
  partition_record_add(tree, 8, 0, false, 8, 16, false);
  tree->mode_first[2] = tree->record_count;
  partition_record_add(tree, 0, 0, false, 16, 8, false);
  partition_record_add(tree, 0, 8, false, 16, 8, false);
  tree->first_8x8 = tree->mode_first[3] = tree->record_count;
  for (int q = 0; q < 4; q++) {
    tree->quadrant_first[q][0] = tree->record_count;
    partition_record_add(tree, quadrant_x[q], quadrant_y[q], false, 8, 8, true);
  }
  for (int q = 0; q < 4; q++) {
    int qx = quadrant_x[q], qy = quadrant_y[q];
    tree->quadrant_first[q][1] = tree->record_count;
    partition_record_add(tree, qx, qy, false, 4, 8, false);
    partition_record_add(tree, qx + 4, qy, false, 4, 8, false);
    tree->quadrant_first[q][2] = tree->record_count;
    partition_record_add(tree, qx, qy, false, 8, 4, false);
    partition_record_add(tree, qx, qy + 4, false, 8, 4, false);
  }
  tree->first_4x4 = tree->record_count;
  for (int q = 0; q < 4; q++) {
    int qx = quadrant_x[q], qy = quadrant_y[q];
    tree->quadrant_first[q][3] = tree->record_count;
    partition_record_add(tree, qx, qy, false, 4, 4, true);
    partition_record_add(tree, qx + 4, qy, false, 4, 4, true);
    partition_record_add(tree, qx, qy + 4, false, 4, 4, true);
    partition_record_add(tree, qx + 4, qy + 4, false, 4, 4, true);
  }
  tree->chroma_record = tree->record_count;
  partition_record_add(tree, 0, 0, true, 8, 8, false);
}

void partition_tree_build_special(PartitionTree *tree) {
  struct Shape {
    int size, coef_count, store_bytes;
  };
  // The 16x16 intra luma block with its 16 DC values, one chroma plane's
  // block with its 4 DC values.
  static const Shape shapes[PartitionTree::kSpecial] = {{16, 272, 1088}, {8, 68, 816}};
  tree->buffer_total[1] = 0;
  tree->special_count = 0;
  for (const Shape &shape : shapes) {
    SpecialBlockRecord &r = tree->special[tree->special_count++];
    r.x4 = r.y4 = r.x = r.y = 0;
    r.grid6 = 7;
    r.grid8 = 9;
    r.w4 = r.h4 = 4;
    r.width = r.height = uint8_t(shape.size);
    r.area = uint16_t(shape.size * shape.size);
    // The two special records start at bytes 0 and 1088 of their own store, which ends at 1088 +
    // 816 = 1904.
    r.coef_offset = tree->buffer_total[1];
    r.coef_count = uint16_t(shape.coef_count);
    tree->buffer_total[1] = uint16_t(tree->buffer_total[1] + shape.store_bytes);
  }
  tree->buffer_total[2] = 512;
  tree->buffer_total[3] = 384;
}

}  // namespace oriel_ns
