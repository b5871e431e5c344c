// Codes and working records shared by every macroblock stage: type, class,
// partition and neighbour codes, motion vectors, the macroblock cache with
// its neighbour grids, and the best-candidate record.
#ifndef ORIEL_MB_CONTEXT_TYPES_H
#define ORIEL_MB_CONTEXT_TYPES_H

#include <cstdint>
#include <cstring>

namespace oriel_ns {

// Macroblock types (mb_type). The class of a type is what its neighbours see.
enum MbTypeCode : uint8_t {
  kMbI4x4 = 0,
  kMbI8x8 = 1,
  kMbI16x16 = 2,
  kMbIPcm = 3,
  kMbP16x16 = 4,  // also 16x8 and 8x16: the partition code tells which
  kMbP8x8 = 5,
  kMbPSkip = 6,
  kMbBFirst = 7,  // 7..17: B types, never coded
  kMbBLast = 17,
  kMbBSkip = 18,
  kMbNone = 19,  // not decided; in the neighbour class fields: not available
};
extern const uint8_t kMbClassOfType[20];
inline bool mb_class_is_intra(int mb_class) { return mb_class < 4; }

enum PartitionCode : uint8_t {
  kPart8x8 = 13,
  kPart16x8 = 14,
  kPart8x16 = 15,
  kPart16x16 = 16,
  kPartNone = 17,
};

enum SubTypeCode : uint8_t { kSub4x4 = 0, kSub8x4 = 1, kSub4x8 = 2, kSub8x8 = 3 };

enum NeighbourFlag : uint8_t {
  kNeighbourLeft = 1,
  kNeighbourTop = 2,
  kNeighbourTopRight = 4,
  kNeighbourTopLeft = 8,
};

// Slice types as the encoder numbers them.
enum SliceTypeCode { kSliceP = 0, kSliceB = 1, kSliceI = 2 };

// Quarter-pel vector, x first; moved and compared as one 32-bit word.
struct alignas(4) MotionVector {
  int16_t x, y;
  MotionVector() = default;
  constexpr MotionVector(int vx, int vy) : x(static_cast<int16_t>(vx)), y(static_cast<int16_t>(vy)) {}
  uint32_t word() const {
    uint32_t w;
    std::memcpy(&w, this, sizeof w);
    return w;
  }
  bool operator==(MotionVector o) const { return word() == o.word(); }
  bool operator!=(MotionVector o) const { return word() != o.word(); }
};
inline MotionVector mv_sub(MotionVector a, MotionVector b) { return MotionVector(a.x - b.x, a.y - b.y); }
inline MotionVector mv_add(MotionVector a, MotionVector b) { return MotionVector(a.x + b.x, a.y + b.y); }
// Quarter samples to whole samples, truncating towards minus infinity.
inline MotionVector mv_whole(MotionVector v) { return MotionVector(v.x >> 2, v.y >> 2); }
// Quarter samples to the nearest whole sample.
inline MotionVector mv_round(MotionVector v) { return MotionVector((v.x + 2) >> 2, (v.y + 2) >> 2); }
inline MotionVector mv_quarter(MotionVector v) { return MotionVector(v.x * 4, v.y * 4); }
inline bool mv_is_zero(MotionVector v) { return v.word() == 0; }
inline bool mv_inside(MotionVector v, MotionVector lo, MotionVector hi) {
  return lo.x <= v.x && v.x <= hi.x && lo.y <= v.y && v.y <= hi.y;
}
// Each component clamped into [lo, hi]; callers pass lo <= hi.
inline MotionVector mv_clamp(MotionVector v, MotionVector lo, MotionVector hi) {
  return MotionVector(v.x < lo.x ? lo.x : v.x > hi.x ? hi.x : v.x, v.y < lo.y ? lo.y : v.y > hi.y ? hi.y : v.y);
}

// Neighbour grids: row 0 is the bottom edge of the top neighbour, rows 1-4
// the macroblock's 4x4 rows; column 0 the right edge of the left neighbour,
// columns 1-4 the macroblock's columns. Six-column grids hold one spare
// column, eight-column grids three (column 5 of row 0: top-right neighbour).
constexpr int grid6(int row, int col) { return 6 * row + col; }
constexpr int grid8(int row, int col) { return 8 * row + col; }
// Bit of a grid6 cell's 2-bit code in an nz_mask word.
constexpr int nz_bit(int row, int col) { return 2 * grid6(row, col); }
constexpr int kNzDcBit = 22;  // row 1, column 5: the plane's DC block is coded
// The codes of the macroblock's own sixteen 4x4 blocks (rows 1-4, columns 1-4).
constexpr uint64_t kOwnBlockCodes = [] {
  uint64_t m = 0;
  for (int row = 1; row <= 4; row++)
    for (int col = 1; col <= 4; col++) m |= uint64_t{3} << nz_bit(row, col);
  return m;
}();
// Everything a plane's mask holds of the macroblock itself: its block
// codes and its DC bit (rows 1-4, columns 1-5).
constexpr uint64_t kOwnCodes = [] {
  uint64_t m = 0;
  for (int row = 1; row <= 4; row++)
    for (int col = 1; col <= 5; col++) m |= uint64_t{3} << nz_bit(row, col);
  return m;
}();
// The codes of the four 4x4 blocks of 8x8 block b (raster order).
constexpr uint64_t block8x8_codes(int b) {
  const int row = 1 + 2 * (b >> 1), col = 1 + 2 * (b & 1);
  return (uint64_t{3} << nz_bit(row, col)) | (uint64_t{3} << nz_bit(row, col + 1)) |
         (uint64_t{3} << nz_bit(row + 1, col)) | (uint64_t{3} << nz_bit(row + 1, col + 1));
}
// Luma 4x4 block n (luma4x4BlkIdx order): bit of its code in nz_mask.
extern const uint8_t block_nz_bit_table[16];

// nz_mask codes.
constexpr uint64_t kNzNone = 0, kNzCoded = 1, kNzAbsent = 3;
// kNzCoded in every cell: ANDed with a mask of cells, codes them all coded.
constexpr uint64_t kNzCodedEverywhere = 0x5555555555555555;

// Markers of values that are not available.
constexpr int8_t kRefAbsent = -2;
constexpr int8_t kRefNone = -1;
constexpr uint8_t kIntraModeAbsent = 0xff;  // 15 in both nibbles
constexpr int32_t kCbpAbsent = -1;

struct MbCache {
  int32_t cbp_bits;  // 0-3 luma, 4-5 chroma, 8/9/10 Y/Cb/Cr DC coded
  int32_t cbp_bits_left, cbp_bits_top;
  uint32_t cbp_luma;
  int32_t cbp_chroma;  // 0 none, 1 DC only, 2 DC and AC
  uint8_t transform_8x8_ctx;
  uint8_t qp;
  uint8_t qp_left, qp_top;
  uint8_t partition_left, partition_top;
  uint8_t last_qp;  // QP predictor
  int8_t last_qp_delta;
  uint8_t mb_class;
  uint8_t class_left, class_top, class_topleft, class_topright;
  uint8_t mb_type, partition;
  uint8_t sub_type[4];
  // Low nibble: mode as 4x4 prediction sees it, high nibble: as 8x8 sees it.
  // Column 5: (0,5) own 16x16 mode, (1,5) own chroma mode, (2,5) left's and
  // (3,5) top's chroma mode.
  uint8_t intra_mode_cache[30];
  MotionVector mv_cache[2][40];
  uint8_t mvd_cache[2][30][2];  // absolute differences, x then y
  int8_t ref_cache[2][40];
  uint64_t nz_mask[3];  // Y, Cb, Cr
  uint8_t transform_8x8;
  int32_t skip_sad;
  int32_t skip_sad_left, skip_sad_topleft, skip_sad_top, skip_sad_topright;
  uint8_t nz_count_cache[3][40];  // grid6 cells (30 used): CAVLC total_coeff
};
constexpr int kMbCacheBytes = 768;
static_assert(sizeof(MbCache) <= kMbCacheBytes, "MbCache outgrew its arena block");

struct MbDecision {
  int32_t cost;
  int32_t cbp_luma;
  int32_t cbp_chroma;
  uint8_t mb_type;
  uint8_t partition;
  uint64_t nz_mask[3];
  uint8_t sub_type[4];
};

constexpr int32_t kCostMax = 0x3fffffff;

}  // namespace oriel_ns

#endif
