// Portable in-loop filter kernels: the normal (bS 1..3) and strong (bS 4)
// edge filters of 8-bit samples, the boundary strengths of an inter
// macroblock and the unpacking of a packed nonzero grid.
#include "common/deblock_kernels.h"

#include <algorithm>
#include <cstdlib>

namespace oriel_ns {
namespace {

// Entry i of each table holds index i - 12, so the 76 entries cover indexes -12..63.
constexpr int kIndexOffset = -kDeblockIndexMin;
constexpr int kIndexCount = kDeblockIndexMax - kDeblockIndexMin + 1;

// Indexes 0..51 of the standard's tables.
constexpr uint8_t kAlpha52[52] = {
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   0,   0,   0,   0,   4,   4,
    5,  6,  7,  8,  9,  10, 12, 13, 15, 17, 20, 22,  25,  28,  32,  36,  40,  45,
    50, 56, 63, 71, 80, 90, 101, 113, 127, 144, 162, 182, 203, 226, 255, 255};
constexpr uint8_t kBeta52[52] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  0,  0,  0,  2,  2,  2,  3,  3,  3,  3,  4,  4,  4,
    6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 17, 17, 18, 18};
// Columns are bS 1..3; make_tables moves them one place right.
constexpr int8_t kTc0By52[52][3] = {
    {0, 0, 0},   {0, 0, 0},   {0, 0, 0},    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},
    {0, 0, 0},   {0, 0, 0},   {0, 0, 0},    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},
    {0, 0, 0},   {0, 0, 0},   {0, 0, 0},    {0, 0, 1},    {0, 0, 1},    {0, 0, 1},    {0, 0, 1},
    {0, 1, 1},   {0, 1, 1},   {1, 1, 1},    {1, 1, 1},    {1, 1, 1},    {1, 1, 1},    {1, 1, 2},
    {1, 1, 2},   {1, 1, 2},   {1, 1, 2},    {1, 2, 3},    {1, 2, 3},    {2, 2, 3},    {2, 2, 4},
    {2, 3, 4},   {2, 3, 4},   {3, 3, 5},    {3, 4, 6},    {3, 4, 6},    {4, 5, 7},    {4, 5, 8},
    {4, 6, 9},   {5, 7, 10},  {6, 8, 11},   {6, 8, 13},   {7, 10, 14},  {8, 11, 16},  {9, 12, 18},
    {10, 13, 20}, {11, 15, 23}, {13, 17, 25}};

// Row i holds index i - 12; tc0 column 0 is -1 for bS 0, and columns 1..3 hold the bS 1..3 values.
struct DeblockTables {
  uint8_t alpha[kIndexCount];
  uint8_t beta[kIndexCount];
  int8_t tc0[kIndexCount][4];
};

// Entries for negative indexes keep the zeroed alpha and beta and a tC0 of 0 for bS 1..3; indexes
// above 51 clamp to 51, so index 63 (i 75) copies index 51.
DeblockTables make_tables() {
  DeblockTables t{};
  for (int i = 0; i < kIndexCount; i++) {
    const int index = i - kIndexOffset;
    const int q = std::min(index, 51);
    t.tc0[i][0] = -1;
    if (index < 0) continue;  // alpha and beta 0: nothing is filtered
    t.alpha[i] = kAlpha52[q];
    t.beta[i] = kBeta52[q];
    for (int bs = 1; bs <= 3; bs++) t.tc0[i][bs] = kTc0By52[q][bs - 1];
  }
  return t;
}

// Built once during static initialisation; the accessors below only read it.
const DeblockTables kTables = make_tables();

inline uint8_t clip_pixel(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Filters `lines` lines of samples across an edge: `across` steps from one
// sample to the next across the edge, `along` from one line to the next;
// pix points at q0 of the first line. Line i uses tc[i / lines_per_tc].
template <bool kLuma>
void filter_normal(uint8_t *pix, int across, int along, int alpha, int beta, const int8_t *tc, int lines,
                   int lines_per_tc) {
  // With alpha or beta 0, every line would fail the alpha or beta tests anyway, since an absolute
  // difference is never negative.
  if (!alpha || !beta) return;  // no line passes: the picture is not even read
  for (int i = 0; i < lines; i++, pix += along) {
    // Luma spans 16 lines at 4 lines per tC0 and chroma spans 8 lines at 2 lines per tC0, so
    // tc[0..3] serve both.
    const int tc0 = tc[i / lines_per_tc];
    // Luma skips only tC0 -1, the bS 0 marker, so a tC0 of 0 still filters p0 and q0; chroma skips
    // 0 and -1 and never widens its clip.
    if (kLuma ? tc0 < 0 : tc0 <= 0) continue;
    const int p0 = pix[-across], p1 = pix[-2 * across], q0 = pix[0], q1 = pix[across];
    if (std::abs(p0 - q0) >= alpha || std::abs(p1 - p0) >= beta || std::abs(q1 - q0) >= beta) continue;
    int tc_clip = tc0;
    if (kLuma) {
      const int p2 = pix[-3 * across], q2 = pix[2 * across];
      const bool ap = std::abs(p2 - p0) < beta, aq = std::abs(q2 - q0) < beta;
      // p1 and q1 change only for luma with tC0 above 0 and a smooth side (|p2 - p0| or |q2 - q0|
      // below beta), each by at most tC0.
      if (ap && tc0) pix[-2 * across] = static_cast<uint8_t>(p1 + std::clamp((p2 + ((p0 + q0 + 1) >> 1) - (p1 << 1)) >> 1, -tc0, tc0));
      if (aq && tc0) pix[across] = static_cast<uint8_t>(q1 + std::clamp((q2 + ((p0 + q0 + 1) >> 1) - (q1 << 1)) >> 1, -tc0, tc0));
      // Each smooth side widens the p0/q0 clip by 1: tC0 2 with both sides smooth clips at 4.
      tc_clip += ap + aq;
    }
    // Example: p1 98, p0 100, q0 110, q1 112 and clip 4 give (40 - 14 + 4) >> 3 = 3, so p0 becomes
    // 103 and q0 becomes 107.
    const int delta = std::clamp(((q0 - p0) * 4 + (p1 - q1) + 4) >> 3, -tc_clip, tc_clip);
    pix[-across] = clip_pixel(p0 + delta);
    pix[0] = clip_pixel(q0 - delta);
  }
}

void filter_luma_strong(uint8_t *pix, int across, int along, int alpha, int beta) {
  if (!alpha || !beta) return;
  for (int i = 0; i < 16; i++, pix += along) {
    const int p0 = pix[-across], p1 = pix[-2 * across], q0 = pix[0], q1 = pix[across];
    if (std::abs(p0 - q0) >= alpha || std::abs(p1 - p0) >= beta || std::abs(q1 - q0) >= beta) continue;
    const int p2 = pix[-3 * across], q2 = pix[2 * across];
    // Example: alpha 40 gives a threshold of 12, so a step of 12 or more takes the short path on
    // both sides.
    const bool small_step = std::abs(p0 - q0) < (alpha >> 2) + 2;
    // Only this branch reads p3, four samples from the edge; otherwise just p0 changes.
    if (small_step && std::abs(p2 - p0) < beta) {
      const int p3 = pix[-4 * across];
      pix[-across] = static_cast<uint8_t>((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
      pix[-2 * across] = static_cast<uint8_t>((p2 + p1 + p0 + q0 + 2) >> 2);
      pix[-3 * across] = static_cast<uint8_t>((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
    } else {
      pix[-across] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
    }
    // The q side uses the locals read before the p writes, so both sides filter the original
    // samples.
    if (small_step && std::abs(q2 - q0) < beta) {
      const int q3 = pix[3 * across];
      pix[0] = static_cast<uint8_t>((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
      pix[across] = static_cast<uint8_t>((p0 + q0 + q1 + q2 + 2) >> 2);
      pix[2 * across] = static_cast<uint8_t>((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
    } else {
      pix[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
    }
  }
}

// Chroma intra filtering changes only p0 and q0, over 8 lines.
void filter_chroma_strong(uint8_t *pix, int across, int along, int alpha, int beta) {
  if (!alpha || !beta) return;
  for (int i = 0; i < 8; i++, pix += along) {
    const int p0 = pix[-across], p1 = pix[-2 * across], q0 = pix[0], q1 = pix[across];
    if (std::abs(p0 - q0) >= alpha || std::abs(p1 - p0) >= beta || std::abs(q1 - q0) >= beta) continue;
    pix[-across] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
    pix[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
  }
}

// For a vertical edge, samples across it are 1 apart and lines are a stride apart; the
// horizontal-edge forms swap the two steps.
void deblock_luma_vedge_c(uint8_t *pix, int stride, int alpha, int beta, const int8_t *tc) {
  filter_normal<true>(pix, 1, stride, alpha, beta, tc, 16, 4);
}
void deblock_luma_hedge_c(uint8_t *pix, int stride, int alpha, int beta, const int8_t *tc) {
  filter_normal<true>(pix, stride, 1, alpha, beta, tc, 16, 4);
}
void deblock_chroma_vedge_c(uint8_t *pix, int stride, int alpha, int beta, const int8_t *tc) {
  filter_normal<false>(pix, 1, stride, alpha, beta, tc, 8, 2);
}
void deblock_chroma_hedge_c(uint8_t *pix, int stride, int alpha, int beta, const int8_t *tc) {
  filter_normal<false>(pix, stride, 1, alpha, beta, tc, 8, 2);
}
void deblock_luma_intra_vedge_c(uint8_t *pix, int stride, int alpha, int beta) {
  filter_luma_strong(pix, 1, stride, alpha, beta);
}
void deblock_luma_intra_hedge_c(uint8_t *pix, int stride, int alpha, int beta) {
  filter_luma_strong(pix, stride, 1, alpha, beta);
}
void deblock_chroma_intra_vedge_c(uint8_t *pix, int stride, int alpha, int beta) {
  filter_chroma_strong(pix, 1, stride, alpha, beta);
}
void deblock_chroma_intra_hedge_c(uint8_t *pix, int stride, int alpha, int beta) {
  filter_chroma_strong(pix, stride, 1, alpha, beta);
}

// Two bits per cell, six cells per row and five rows use 60 of the 64 bits; cell (row 1, col 2)
// sits at bits 16..17. Columns 6 and 7 of out are left unwritten.
void nnz_unpack_c(const uint32_t nnz[2], uint8_t out[5][8]) {
  const uint64_t packed = nnz[0] | static_cast<uint64_t>(nnz[1]) << 32;
  for (int row = 0; row < 5; row++)
    for (int col = 0; col < 6; col++) out[row][col] = (packed >> (2 * (6 * row + col))) & 3;
}

// Direction 0 compares each 4x4 block with its left neighbour (edge x,
// position y), direction 1 with its upper neighbour (edge y, position x).
void deblock_strength_c(uint8_t bs[2][16], const uint32_t nnz[2], const int8_t ref[40], const int16_t mv[40][2]) {
  // Row 0 and column 0 of the 5x8 grid hold the neighbouring blocks above and to the left; ref and
  // mv use the same layout, at index 8 * row + col.
  uint8_t codes[5][8];
  nnz_unpack_c(nnz, codes);
  for (int dir = 0; dir < 2; dir++)
    for (int edge = 0; edge < 4; edge++)
      for (int pos = 0; pos < 4; pos++) {
        const int x = dir ? pos : edge, y = dir ? edge : pos;
        const int qx = x + 1, qy = y + 1;  // grid cell of the block
        // p is the cell left of q for direction 0 and above it for direction 1. Example: direction
        // 0, edge 0, position 2 puts q at (row 3, col 1) and p at (row 3, col 0), a block of the
        // left neighbour.
        const int px = dir ? qx : qx - 1, py = dir ? qy - 1 : qy;
        int strength = 0;
        // A nonzero code on either side gives 2 before reference and motion are compared; this
        // kernel never yields 3 or 4.
        if (codes[qy][qx] || codes[py][px]) {
          strength = 2;
        } else {
          const int q = 8 * qy + qx, p = 8 * py + px;
          // Otherwise a different reference, or a vector component differing by 4 or more, gives
          // 1.
          if (ref[q] != ref[p] || std::abs(mv[q][0] - mv[p][0]) >= 4 || std::abs(mv[q][1] - mv[p][1]) >= 4)
            strength = 1;
        }
        // Stored by direction at 4 * edge + pos.
        bs[dir][4 * edge + pos] = static_cast<uint8_t>(strength);
      }
}

}  // namespace

// Adds the offset 12, so index 0 reads entry 12; the index must lie in -12..63.
uint8_t deblock_alpha(int index_a) { return kTables.alpha[index_a + kIndexOffset]; }
uint8_t deblock_beta(int index_b) { return kTables.beta[index_b + kIndexOffset]; }
// Returns the four-entry tC0 row, indexed by bS 0..3.
const int8_t *deblock_tc0(int index_a) { return kTables.tc0[index_a + kIndexOffset]; }

// Only stores the ten portable deblocking pointers into their slots.
void setup_deblock_c(DspFunctions *table) {
  table->deblock_luma_vedge = deblock_luma_vedge_c;
  table->deblock_luma_hedge = deblock_luma_hedge_c;
  table->deblock_chroma_vedge = deblock_chroma_vedge_c;
  table->deblock_chroma_hedge = deblock_chroma_hedge_c;
  table->deblock_luma_intra_vedge = deblock_luma_intra_vedge_c;
  table->deblock_luma_intra_hedge = deblock_luma_intra_hedge_c;
  table->deblock_chroma_intra_vedge = deblock_chroma_intra_vedge_c;
  table->deblock_chroma_intra_hedge = deblock_chroma_intra_hedge_c;
  table->deblock_strength = deblock_strength_c;
  table->nnz_unpack = nnz_unpack_c;
}

}  // namespace oriel_ns
