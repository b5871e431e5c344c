// Random macroblocks of I and P slices, filled into the macroblock cache and
// the coefficient store as a decision would leave them, for the tests that
// drive the entropy writers and the bit estimates without an analysis.
#ifndef ORIEL_TESTS_RANDOM_MACROBLOCKS_H
#define ORIEL_TESTS_RANDOM_MACROBLOCKS_H

#include <algorithm>
#include <cstdint>
#include <random>

#include "mb_context.h"
#include "reflist.h"

namespace oriel_ns {

class RandomMacroblocks {
 public:
  // One seeded generator feeds every draw, so a seed and a call order give the same macroblocks.
  // lists->count[0] must be nonzero for P slices.
  RandomMacroblocks(EncMb *mb, const RefLists *lists, uint32_t seed) : mb_(mb), lists_(lists), rng_(seed) {}

  // Fills the cache and the coefficient store as a decision would; returns
  // whether the macroblock is skipped.
  bool decide(int slice_type) {
    MbCache *c = mb_->cache;
    // Intra modes are drawn at random only where both a left and a top neighbour exist; at picture
    // edges they are fixed.
    interior_ = mb_->mb_x > 0 && mb_->mb_y > 0;
    // The mask keeps 20 bits, all 12 of the first group and two at the start of each later 12-bit
    // group, and clears the bits a previous call set.
    for (int p = 0; p < 3; p++) c->nz_mask[p] &= kNeighbourCells;
    clear_levels();
    c->transform_8x8 = 0;
    c->cbp_luma = 0;
    c->cbp_chroma = 0;
    c->intra_mode_cache[grid6(1, 5)] = 0;
    c->skip_sad = 0;
    const int kind = static_cast<int>(rng_() % (slice_type == kSliceI ? 3 : 8));
    if (slice_type == kSliceI || kind < 3) {
      decide_intra(kind % 3);
    } else if (kind == 3) {
      decide_skip();
      return true;
    } else {
      decide_inter(kind == 4 ? kMbP8x8 : kMbP16x16);
    }
    chroma_residual();
    return false;
  }

 private:
  // Row 0 and column 0 of the grid: the neighbours, as the load left them.
  static constexpr uint64_t kNeighbourCells = 0xfffull | 3ull << 12 | 3ull << 24 | 3ull << 36 | 3ull << 48;

  int16_t *luma() {
    SwapBuffer *s = mb_->swap;
    // The block taken is the half that luma_candidate does not name: candidate 0 gives offset 272,
    // candidate 1 gives 0. An Intra 16x16 layout needs all 272: DC at 0 to 15, AC up to 17 + 16 *
    // 15 + 15 = 272.
    return reinterpret_cast<int16_t *>(s->block + s->region_offset[1] + mb_->partition_tree->special[0].coef_offset) +
           272 * (1 - s->luma_candidate);
  }
  int16_t *chroma(int plane) {
    SwapBuffer *s = mb_->swap;
    return reinterpret_cast<int16_t *>(s->block + s->region_offset[1] + mb_->partition_tree->special[1].coef_offset) +
           136 * s->chroma_decided + 68 * (plane - 1);
  }
  void clear_levels() {
    // fill only writes nonzero levels, so the halves must be zeroed first.
    std::fill(luma(), luma() + 272, 0);
    std::fill(chroma(1), chroma(1) + 136, 0);
  }
  int level() {
    // Seven draws in eight give a magnitude of 1 to 3, the rest 1 to 300, and the sign is a coin
    // toss.
    int a = rng_() % 8 ? 1 + static_cast<int>(rng_() % 3) : 1 + static_cast<int>(rng_() % 300);
    return rng_() % 2 ? a : -a;
  }
  // Fills n levels sparsely; returns whether any is nonzero.
  bool fill(int16_t *levels, int n) {
    // Half the blocks stay empty. In the rest each level is set with chance 1/4, so a block can
    // still come out all zero and report false.
    if (rng_() % 2) return false;
    bool any = false;
    for (int i = 0; i < n; i++)
      if (rng_() % 4 == 0) levels[i] = static_cast<int16_t>(level()), any = true;
    return any;
  }
  int random_mode(int count) { return interior_ ? static_cast<int>(rng_() % count) : 2; }
  void set_code(int plane, int bit) { mb_->cache->nz_mask[plane] |= kNzCoded << bit; }

  void luma_4x4_residual() {
    MbCache *c = mb_->cache;
    for (int n = 0; n < 16; n++)
      if (fill(luma() + 16 * n, 16)) {
        set_code(0, block_nz_bit_table[n]);
        // Blocks 0 to 3 set cbp bit 0, blocks 4 to 7 bit 1, and so on.
        c->cbp_luma |= 1u << (n / 4);
      }
  }
  // A coded 8x8 block counts as coded in all four of its 4x4 cells.
  void luma_8x8_residual() {
    MbCache *c = mb_->cache;
    for (int b = 0; b < 4; b++)
      if (fill(luma() + 64 * b, 64)) {
        for (int n = 4 * b; n < 4 * b + 4; n++) set_code(0, block_nz_bit_table[n]);
        c->cbp_luma |= 1u << b;
      }
  }
  void chroma_residual() {
    MbCache *c = mb_->cache;
    bool dc = false, ac = false;
    for (int p = 1; p < 3; p++) {
      if (fill(chroma(p), 4)) set_code(p, kNzDcBit), dc = true;
      for (int j = 0; j < 4; j++)
        if (rng_() % 3 == 0 && fill(chroma(p) + 5 + 16 * j, 15)) set_code(p, block_nz_bit_table[j]), ac = true;
    }
    // Any chroma AC gives 2, DC only gives 1, none gives 0.
    c->cbp_chroma = ac ? 2 : dc ? 1 : 0;
    if (c->cbp_chroma == 2 || !ac) return;
  }

  void decide_intra(int kind) {
    MbCache *c = mb_->cache;
    c->partition = kPartNone;
    // Absent entries stay absent, so neighbour availability is kept while the block shows no
    // reference.
    for (int8_t &r : c->ref_cache[0]) r = r == kRefAbsent ? r : kRefNone;
    c->intra_mode_cache[grid6(1, 5)] = static_cast<uint8_t>(interior_ ? rng_() % 4 : 0u);
    if (kind == 0) {
      c->mb_type = kMbI4x4;
      for (int row = 1; row <= 4; row++)
        for (int col = 1; col <= 4; col++) c->intra_mode_cache[grid6(row, col)] = static_cast<uint8_t>(random_mode(9));
      luma_4x4_residual();
    } else if (kind == 1) {
      c->mb_type = kMbI8x8;
      c->transform_8x8 = 1;
      for (int b = 0; b < 4; b++) {
        const int m = random_mode(9);
        for (int k = 0; k < 4; k++) {
          // Block b = 1 with k = 2 gives row 2, column 3. Each 4x4 cell holds its 8x8 block's mode
          // twice, packed as m << 4 | m.
          const int row = 1 + 2 * (b >> 1) + (k >> 1), col = 1 + 2 * (b & 1) + (k & 1);
          c->intra_mode_cache[grid6(row, col)] = static_cast<uint8_t>(m << 4 | m);
        }
      }
      luma_8x8_residual();
    } else {
      c->mb_type = kMbI16x16;
      c->intra_mode_cache[grid6(0, 5)] = static_cast<uint8_t>(interior_ ? rng_() % 4 : 2u);
      if (fill(luma(), 16)) set_code(0, kNzDcBit);
      bool ac = false;
      for (int n = 0; n < 16; n++)
        if (rng_() % 3 == 0 && fill(luma() + 17 + 16 * n, 15)) set_code(0, block_nz_bit_table[n]), ac = true;
      // The AC cbp is all or nothing; the DC is signalled only by its own nonzero bit.
      c->cbp_luma = ac ? 15 : 0;
    }
    // QP falls in 10 to 45.
    c->qp = static_cast<uint8_t>(10 + rng_() % 36);
  }

  void decide_skip() {
    MbCache *c = mb_->cache;
    c->mb_type = kMbPSkip;
    c->partition = kPart16x16;
    for (int row = 1; row <= 4; row++)
      for (int col = 1; col <= 4; col++) {
        c->ref_cache[0][grid8(row, col)] = 0;
        c->mv_cache[0][grid8(row, col)] = MotionVector(0, 0);
        c->mvd_cache[0][grid6(row, col)][0] = c->mvd_cache[0][grid6(row, col)][1] = 0;
      }
  }

  void decide_inter(int type) {
    MbCache *c = mb_->cache;
    c->mb_type = static_cast<uint8_t>(type);
    static const uint8_t kParts[3] = {kPart16x16, kPart16x8, kPart8x16};
    // Only P8x8 draws sub-types (0 to 3). The other types use kSub8x8 throughout, so they pass the
    // all-8x8 test below.
    c->partition = type == kMbP8x8 ? uint8_t{kPart8x8} : kParts[rng_() % 3];
    for (uint8_t &s : c->sub_type) s = type == kMbP8x8 ? static_cast<uint8_t>(rng_() % 4) : uint8_t{kSub8x8};
    // One reference and one vector per 4x4 block; the writer reads the
    // first block of each partition.
    for (int row = 1; row <= 4; row++)
      for (int col = 1; col <= 4; col++) {
        const int part8 = 2 * ((row - 1) >> 1) + ((col - 1) >> 1);
        int ref = 0;
        if (c->partition == kPart16x8) ref = (row - 1) >> 1;
        if (c->partition == kPart8x16) ref = (col - 1) >> 1;
        if (c->partition == kPart8x8) ref = part8;
        // References follow the partition: 16x8 gives 0 on top and 1 below, 8x16 gives 0 left and
        // 1 right, 8x8 gives 0 to 3. The modulo folds these into the list, so with two references
        // part 3 gets 1. Vectors span -64 to 64 across and -32 to 32 down.
        c->ref_cache[0][grid8(row, col)] = static_cast<int8_t>(ref % lists_->count[0]);
        c->mv_cache[0][grid8(row, col)] =
            MotionVector(static_cast<int>(rng_() % 129) - 64, static_cast<int>(rng_() % 65) - 32);
      }
    const bool all_8x8 = std::all_of(c->sub_type, c->sub_type + 4, [](uint8_t s) { return s == kSub8x8; });
    if (all_8x8 && rng_() % 2) {
      c->transform_8x8 = 1;
      luma_8x8_residual();
      // The flag is dropped when no 8x8 block came out coded, so it is never left on a macroblock
      // without luma residual.
      if (c->cbp_luma == 0) c->transform_8x8 = 0;
    } else {
      luma_4x4_residual();
    }
    c->qp = static_cast<uint8_t>(10 + rng_() % 36);
  }

  EncMb *mb_;
  const RefLists *lists_;
  std::mt19937 rng_;
  bool interior_ = false;
};

}  // namespace oriel_ns

#endif
