// Context indices (ctxIdx) of the CABAC macroblock elements, the context
// increments they take from the neighbours and the context tables of residual
// blocks, shared by the writer and the bit-cost estimate so that both select
// the same contexts.
#ifndef ORIEL_CABAC_CONTEXTS_H
#define ORIEL_CABAC_CONTEXTS_H

#include <cstdint>

#include "mb_cache_fill.h"
#include "mb_context_types.h"

namespace oriel_ns {

// ctxIdxOffset of each element.
enum CabacCtx {
  kCtxSkipP = 11,
  kCtxSkipB = 24,
  kCtxMbTypeI = 3,
  kCtxMbTypeP = 14,
  kCtxMbTypeIntraInP = 17,
  kCtxSubMbTypeP = 21,
  kCtxMvdX = 40,
  kCtxMvdY = 47,
  kCtxRefIdx = 54,
  kCtxQpDelta = 60,
  kCtxChromaPredMode = 64,
  kCtxPrevIntraPredFlag = 68,
  kCtxRemIntraPred = 69,
  kCtxCbpLuma = 73,
  kCtxCbpChroma = 77,
  kCtxCbpChroma2 = 81,
  kCtxTransform8x8 = 399,
};

// Contexts of the I 16x16 mb_type bins after the first (coded-luma flag,
// two chroma-pattern bins, two prediction-mode bins), in I slices and as
// the intra suffix in P slices.
inline constexpr uint8_t kCabacI16x16TypeCtx[2][5] = {{6, 7, 8, 9, 10}, {18, 19, 19, 20, 20}};

// Contexts of a residual block category (ctxBlockCat 0..5; the Cb and Cr
// categories of 4:4:4 never occur in 4:2:0).
struct CabacBlockContexts {
  int last_index;  // last scan index a block of the category has
  int significant, last, level, coded_flag;
};
inline constexpr CabacBlockContexts kCabacBlock[6] = {
    {15, 105, 166, 227, 85}, {14, 120, 181, 237, 89},  {15, 134, 195, 247, 93},
    {3, 149, 210, 257, 97},  {14, 152, 213, 266, 101}, {63, 402, 417, 426, 1012},
};

// Frame-coded significance and last increments of 8x8 blocks by scan index
// (index 63 is never coded).
inline constexpr uint8_t kCabacSignificant8x8[64] = {
    0, 1, 2,  3,  4,  5,  5, 4, 4, 3, 3,  4,  4, 4, 5, 5,  4,  4,  4,  4, 3, 3,  6,  7, 7,  7,  8,  9,  10, 9,  8,  7,
    7, 6, 11, 12, 13, 11, 6, 7, 8, 9, 14, 10, 9, 8, 6, 11, 12, 13, 11, 6, 9, 14, 10, 9, 11, 12, 13, 11, 14, 10, 12, 0};
inline constexpr uint8_t kCabacLast8x8[64] = {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2,
                                              2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4,
                                              4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7, 8, 8, 8, 0};

// Level context nodes (coeff_abs_level_minus1): node 0 before any level,
// 1..3 after one, two, three or more levels of 1 and none larger, 4..7
// after one to four or more levels above 1. The first bin takes the
// level base + kLevelOneInc[node], later prefix bins + kLevelRestInc[node].
inline constexpr uint8_t kLevelOneInc[8] = {1, 2, 3, 4, 0, 0, 0, 0};
inline constexpr uint8_t kLevelRestInc[8] = {5, 5, 5, 5, 6, 7, 8, 9};
inline constexpr uint8_t kNodeAfterOne[8] = {1, 2, 3, 3, 4, 5, 6, 7};
inline constexpr uint8_t kNodeAfterMore[8] = {4, 4, 4, 4, 5, 6, 7, 7};

// Increments of the mvd prefix bins after the first.
inline constexpr uint8_t kMvdPrefixInc[9] = {0, 3, 4, 5, 6, 6, 6, 6, 6};

// Increments from the neighbours (absent ones are marked as the cache marks them).
// mb_type in I slices: available left and top neighbours not coded I 4x4 or I 8x8.
inline int cabac_intra_mb_type_inc(const MbCache *c, int neighbour_flags) {
  return ((neighbour_flags & kNeighbourLeft) && c->class_left != 0) +
         ((neighbour_flags & kNeighbourTop) && c->class_top != 0);
}
// First bin of intra_chroma_pred_mode: available neighbours with a chroma mode other than DC.
inline int cabac_chroma_pred_mode_inc(const MbCache *c, int neighbour_flags) {
  return ((neighbour_flags & kNeighbourLeft) && c->intra_mode_cache[grid6(2, 5)] != 0) +
         ((neighbour_flags & kNeighbourTop) && c->intra_mode_cache[grid6(3, 5)] != 0);
}
// Luma coded_block_pattern bit of 8x8 block b8: a left or top 8x8 block (of
// this pattern inside the macroblock) without coefficients raises it.
inline int cabac_cbp_luma_inc(const MbCache *c, int cbp, int b8) {
  const int32_t left = (b8 & 1) ? cbp : c->cbp_bits_left;
  const int32_t top = (b8 & 2) ? cbp : c->cbp_bits_top;
  return !((left >> (b8 ^ 1)) & 1) + 2 * !((top >> (b8 ^ 2)) & 1);
}
// Chroma coded_block_pattern: bin 0 (any chroma) counts neighbours with
// chroma coefficients, bin 1 (AC) neighbours with chroma AC.
inline int cabac_cbp_chroma_inc(const MbCache *c, int bin) {
  auto chroma = [](int32_t bits) { return bits == kCbpAbsent ? 0 : (bits >> 4) & 3; };
  const int left = chroma(c->cbp_bits_left), top = chroma(c->cbp_bits_top);
  return bin == 0 ? (left != 0) + 2 * (top != 0) : (left == 2) + 2 * (top == 2);
}
// First bin of mb_qp_delta: the previous macroblock sent a change and had
// coefficients or was I 16x16.
inline int cabac_qp_delta_inc(const MbCache *c) {
  return c->last_qp_delta != 0 && (c->mb_class == kMbI16x16 || (c->cbp_bits & 0x3f) != 0);
}
// First bin of ref_idx of the partition at eight-column grid entry i.
inline int cabac_ref_idx_inc(const int8_t *ref, int i) { return (ref[i - 1] > 0) + 2 * (ref[i - 8] > 0); }
// Cell of the six-column mvd grid holding eight-column grid entry i.
inline int cabac_mvd_cell(int i) { return 7 + ((i - 9) & 7) + 6 * ((i - 9) >> 3); }
// First bin of an mvd component from the sum of the left and top absolute differences.
inline int cabac_mvd_inc(int sum) { return (sum > 2) + (sum > 32); }
// A partition's absolute differences, as the mvd coders return them, into
// its cells of the mvd grid from `cell` on: later partitions' first bins read them.
inline void cabac_mvd_store(uint8_t (*mvd)[2], int cell, int width4, int height4, int ax, int ay) {
  const uint8_t value[2] = {static_cast<uint8_t>(ax), static_cast<uint8_t>(ay)};
  mb_cache_fill<sizeof value>(mvd[cell], 6 * sizeof value, width4, height4, value);
}
// coded_block_flag of the 4x4 block at bit `bit` of a plane's nz_mask: intra
// macroblocks count an absent neighbour (code 3) as coded, inter ones not.
inline int cabac_block_cbf_inc(uint64_t mask, int bit, bool intra) {
  const int left = static_cast<int>((mask >> (bit - 2)) & 3), top = static_cast<int>((mask >> (bit - 12)) & 3);
  return intra ? (left != 0) + 2 * (top != 0) : (left == 1) + 2 * (top == 1);
}
// coded_block_flag of a DC block from the neighbours' DC-coded bit (bit
// cbp_bit of their packed pattern); an absent neighbour counts as absent_value.
inline int cabac_dc_cbf_inc(const MbCache *c, int cbp_bit, int absent_value) {
  auto cond = [&](int32_t bits) { return bits == kCbpAbsent ? absent_value : (bits >> cbp_bit) & 1; };
  return cond(c->cbp_bits_left) + 2 * cond(c->cbp_bits_top);
}

}  // namespace oriel_ns

#endif
