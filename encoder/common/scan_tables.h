// Zig-zag orders and the nonzero-mask bit positions, shared by the portable
// kernels and the instruction-set layers. Everything here is constexpr with
// internal linkage, so an instruction-set unit that includes it emits no
// shared (weak) symbol.
#ifndef ORIEL_COMMON_SCAN_TABLES_H
#define ORIEL_COMMON_SCAN_TABLES_H

#include <cstdint>

namespace oriel_ns {
namespace scan_tables {

// H.264 frame zig-zag orders, by raster position y * n + x.
constexpr uint8_t kZigzag4Raster[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};
constexpr uint8_t kZigzag8Raster[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                        12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                        35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                        58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// A scan order in the coefficient layout: raster (x, y) becomes index n * x + y.
template <int N>
struct ScanOrder {
  uint8_t pos[N * N]{};
  constexpr explicit ScanOrder(const uint8_t *raster) {
    for (int i = 0; i < N * N; i++) pos[i] = (uint8_t)(N * (raster[i] % N) + raster[i] / N);
  }
};
constexpr ScanOrder<4> kScan4(kZigzag4Raster);
constexpr ScanOrder<8> kScan8(kZigzag8Raster);

// Bit of each luma 4x4 block (luma order) in the macroblock's nonzero mask.
constexpr uint8_t kNzBitPosition[16] = {14, 16, 26, 28, 18, 20, 30, 32, 38, 40, 50, 52, 42, 44, 54, 56};

}  // namespace scan_tables
}  // namespace oriel_ns

#endif
