// Filling a partition's cells of a macroblock cache grid with one value.
// Partitions are 1, 2 or 4 cells wide: with the width fixed, each row is
// built once and stored whole rather than cell by cell (or by memset).
#ifndef ORIEL_MB_CACHE_FILL_H
#define ORIEL_MB_CACHE_FILL_H

#include <cstdint>
#include <cstring>

namespace oriel_ns {

template <int CellBytes, int Width>
void mb_cache_fill_rows(uint8_t *first, int row_bytes, int height, const void *cell) {
  uint8_t line[CellBytes * Width];
  for (int x = 0; x < Width; x++) std::memcpy(line + CellBytes * x, cell, CellBytes);
  for (int y = 0; y < height; y++) std::memcpy(first + y * row_bytes, line, sizeof line);
}

// width x height cells of CellBytes bytes from `first`, rows row_bytes
// apart, each a copy of `cell`; width is 1, 2 or 4.
template <int CellBytes>
void mb_cache_fill(void *first, int row_bytes, int width, int height, const void *cell) {
  uint8_t *p = static_cast<uint8_t *>(first);
  if (width == 4)
    mb_cache_fill_rows<CellBytes, 4>(p, row_bytes, height, cell);
  else if (width == 2)
    mb_cache_fill_rows<CellBytes, 2>(p, row_bytes, height, cell);
  else
    mb_cache_fill_rows<CellBytes, 1>(p, row_bytes, height, cell);
}

}  // namespace oriel_ns

#endif
