// CAVLC macroblock layer: mb_type, prediction modes, reference indices and
// vector differences, coded_block_pattern, mb_qp_delta and the residual.
#include <algorithm>

#include "bitwriter.h"
#include "cavlc.h"
#include "common/dsp.h"
#include "inter_context.h"
#include "mb_syntax_common.h"
#include "reflist.h"
#include "slice.h"

namespace oriel_ns {

namespace {

// codeNum of coded_block_pattern by (cbp_chroma << 4) | cbp_luma.
constexpr uint8_t kCbpCodeIntra[48] = {
    3,  29, 30, 17, 31, 18, 37, 8,  32, 38, 19, 9,  20, 10, 11, 2,  16, 33, 34, 21, 35, 22, 39, 4,
    36, 40, 23, 5,  24, 6,  7,  1,  41, 42, 43, 25, 44, 26, 46, 12, 45, 47, 27, 13, 28, 14, 15, 0};
// Indexed like the intra table and used for inter macroblocks. Example: cbp_chroma 1 and cbp_luma
// 3 give index 19, which is codeNum 21 for intra and 36 for inter.
constexpr uint8_t kCbpCodeInter[48] = {
    0,  2,  3,  7,  4,  8,  17, 13, 5,  18, 9,  14, 10, 15, 16, 11, 1,  32, 33, 36, 34, 37, 44, 40,
    35, 45, 38, 41, 39, 42, 43, 19, 6,  24, 25, 20, 26, 21, 46, 28, 27, 47, 22, 29, 23, 30, 31, 12};

// sub_mb_type of P slices by sub-macroblock code (4x4, 8x4, 4x8, 8x8).
constexpr uint8_t kSubMbTypeCode[4] = {3, 1, 2, 0};

// Intra types in P slices follow the five P types.
constexpr int kIntraTypeOffsetP = 5;

void put_ue(CavlcWriter *w, int v) { bitwriter_put_ue(w->writer, uint32_t(v)); }

int ref_count(const CavlcWriter *w) { return w->reflists->count[0]; }

// te(v) with range count-1: with two references it is a single inverted bit, otherwise ue. Callers
// use it only when list 0 holds more than one picture.
void write_ref(CavlcWriter *w, int block) {
  bitwriter_put_te(w->writer, ref_count(w) - 1, w->mb_cache->ref_cache[0][block]);
}

// No mvd cache is kept here: only the difference from the median prediction is written, x then y.
void write_mvd(CavlcWriter *w, int block, int width4, bool no_top_right) {
  const MbCache *c = w->mb_cache;
  const MotionVector d = mv_sub(c->mv_cache[0][block], predict_mv_median(c, block, width4, no_top_right));
  bitwriter_put_se(w->writer, d.x);
  bitwriter_put_se(w->writer, d.y);
}

// codeNum 4 (P_8x8ref0) is chosen when all four indices are 0 or list 0 has one picture, and then
// no ref_idx follows. Otherwise codeNum 3 is sent, followed by the indices.
void write_p8x8(CavlcWriter *w) {
  const MbCache *c = w->mb_cache;
  const bool with_refs = ref_count(w) > 1 && std::any_of(kBlock8x8Entry, kBlock8x8Entry + 4,
                                                         [c](int b) { return c->ref_cache[0][b] != 0; });
  put_ue(w, with_refs ? 3 : 4);  // P_8x8, or P_8x8ref0 without reference indices
  for (int b = 0; b < 4; b++) put_ue(w, kSubMbTypeCode[c->sub_type[b]]);
  if (with_refs)
    for (int b = 0; b < 4; b++) write_ref(w, kBlock8x8Entry[b]);
  for (int b = 0; b < 4; b++) {
    const int sub = c->sub_type[b];
    for (int p = 0; p < kSubPartitionCount[sub]; p++) {
      const SubPartition &s = kSubPartitions[sub][p];
      write_mvd(w, kBlock8x8Entry[b] + s.dx, s.width4, s.no_top_right);
    }
  }
}

// Intra 16x16 writes its DC block unconditionally and the 16 AC blocks only when cbp_luma is set.
void write_luma_residual(CavlcWriter *w) {
  MbCache *c = w->mb_cache;
  const int16_t *levels = decided_luma_levels(w->swap_buffer, w->partition_tree);
  if (c->mb_type == kMbI16x16) {
    cavlc_write_block(w, kCavlcLumaDc, 0, kNzDcBit, levels);
    if (c->cbp_luma != 0)
      for (int n = 0; n < 16; n++) cavlc_write_block(w, kCavlcLumaAc, 0, block_nz_bit_table[n], levels + 17 + 16 * n);
    return;
  }
  // The 8x8 transform's levels go out as four interleaved 4x4 blocks.
  int16_t split[4][64];
  if (c->transform_8x8) {
    for (int b = 0; b < 4; b++) {
      // quad covers the four 4x4 fields of 8x8 block b. Only its even bits are tested, and blocks
      // with none set are not interleaved.
      const uint64_t quad = uint64_t{0xf00f} << block_nz_bit_table[4 * b];
      if (!(c->nz_mask[0] & quad & 0x5555555555555555ull)) continue;
      uint32_t halves[2] = {uint32_t(c->nz_mask[0]), uint32_t(c->nz_mask[0] >> 32)};
      // The call fills split[b] with four 16-level blocks and rewrites the mask halves. The halves
      // are stored back so each 4x4 field describes its split block before that block is written.
      g_dsp.zigzag_interleave_8x8_cavlc(split[b], levels + 64 * b, halves, 4 * b);
      c->nz_mask[0] = halves[0] | uint64_t{halves[1]} << 32;
    }
  }
  for (int b = 0; b < 4; b++) {
    if (!((c->cbp_luma >> b) & 1)) continue;
    for (int i = 0; i < 4; i++) {
      const int n = 4 * b + i;
      // With the 8x8 transform, 4x4 block i of 8x8 block b comes from split[b]; otherwise it is
      // read straight from the level array.
      const int16_t *block = c->transform_8x8 ? split[b] + 16 * i : levels + 16 * n;
      cavlc_write_block(w, kCavlcLuma4x4, 0, block_nz_bit_table[n], block);
    }
  }
}

void write_chroma_residual(CavlcWriter *w) {
  const MbCache *c = w->mb_cache;
  // Both DC blocks are written whenever chroma is coded, before any AC block.
  for (int plane = 1; plane < 3; plane++)
    cavlc_write_block(w, kCavlcChromaDc, plane, kNzDcBit,
                      decided_chroma_levels(w->swap_buffer, w->partition_tree, plane));
  if (c->cbp_chroma != 2) return;
  for (int plane = 1; plane < 3; plane++) {
    const int16_t *levels = decided_chroma_levels(w->swap_buffer, w->partition_tree, plane);
    for (int j = 0; j < 4; j++) cavlc_write_block(w, kCavlcChromaAc, plane, block_nz_bit_table[j], levels + 5 + 16 * j);
  }
}

}  // namespace

void cavlc_write_mb(CavlcWriter *w, int slice_type, int transform_8x8_mode) {
  bitwriter_ensure_room(w->writer, kMaxMacroblockBytes);
  const MbCache *c = w->mb_cache;
  if (slice_type == kSliceP)
    cavlc_write_p_header(w, transform_8x8_mode);
  else if (slice_type == kSliceI)
    cavlc_write_intra_header(w, 0, transform_8x8_mode);

  const bool i16x16 = c->mb_type == kMbI16x16;
  if (!i16x16) {
    // Index range 0..47: cbp_chroma (0..2) in the high part and the four luma 8x8 bits in the low
    // part.
    const int cbp = c->cbp_chroma << 4 | int(c->cbp_luma);
    put_ue(w, is_intra_type(c->mb_type) ? kCbpCodeIntra[cbp] : kCbpCodeInter[cbp]);
  }
  // Sent after coded_block_pattern and before the qp delta, only for eligible types that have luma
  // coefficients.
  if (c->cbp_luma != 0 && transform_8x8_mode && transform_8x8_eligible(c))
    bitwriter_put_bit(w->writer, c->transform_8x8);
  // Intra 16x16 always goes on to the qp delta and its DC block.
  if (!i16x16 && c->cbp_luma == 0 && c->cbp_chroma == 0) return;
  cavlc_write_qp_delta(w);
  write_luma_residual(w);
  if (c->cbp_chroma != 0) write_chroma_residual(w);
}

void cavlc_write_intra_header(CavlcWriter *w, int type_offset, int transform_8x8_mode) {
  const MbCache *c = w->mb_cache;
  if (c->mb_type == kMbI16x16) {
    const int mode = c->intra_mode_cache[grid6(0, 5)];
    put_ue(w, type_offset + 1 + mode + 4 * c->cbp_chroma + 12 * (c->cbp_luma != 0));
  } else {
    put_ue(w, type_offset);  // I_NxN
    if (transform_8x8_mode) bitwriter_put_bit(w->writer, c->transform_8x8);
    const bool i8x8 = c->mb_type == kMbI8x8;
    const int first = i8x8 ? w->partition_tree->first_8x8 : w->partition_tree->first_4x4;
    for (int b = 0; b < (i8x8 ? 4 : 16); b++) {
      const IntraModeChoice m = intra_mode_choice(c, w->partition_tree->records[first + b].grid6, i8x8);
      if (m.mode == m.predicted)
        bitwriter_put_bit(w->writer, 1);
      else
        bitwriter_put_bits(w->writer, 4, uint32_t(m.mode - (m.mode > m.predicted)));
    }
  }
  // The chroma prediction mode follows every intra header.
  put_ue(w, c->intra_mode_cache[grid6(1, 5)]);
}

void cavlc_write_p_header(CavlcWriter *w, int transform_8x8_mode) {
  const MbCache *c = w->mb_cache;
  if (is_intra_type(c->mb_type)) {
    cavlc_write_intra_header(w, kIntraTypeOffsetP, transform_8x8_mode);
    return;
  }
  if (c->mb_type == kMbP8x8) {
    write_p8x8(w);
    return;
  }
  struct Shape {
    int mb_type;
    int blocks[2];
    int count, width4;
  };
  // mb_type 0, 1 and 2 mark 16x16, 16x8 and 8x16; blocks are the partitions' first grid entries.
  const Shape shape = c->partition == kPart16x8   ? Shape{1, {9, 25}, 2, 4}
                      : c->partition == kPart8x16 ? Shape{2, {9, 11}, 2, 2}
                                                  : Shape{0, {9, 0}, 1, 4};
  put_ue(w, shape.mb_type);
  // All reference indices come before all vector differences.
  if (ref_count(w) > 1)
    for (int i = 0; i < shape.count; i++) write_ref(w, shape.blocks[i]);
  for (int i = 0; i < shape.count; i++) write_mvd(w, shape.blocks[i], shape.width4, false);
}

void cavlc_write_qp_delta(CavlcWriter *w) { bitwriter_put_se(w->writer, coded_qp_delta(w->mb_cache)); }

void cavlc_reset_skip_run(CavlcWriter *w) { w->skip_run = 0; }

// A pending run of skipped macroblocks is written as ue and cleared; a zero run writes nothing.
void cavlc_write_skip_run(CavlcWriter *w) {
  if (w->skip_run == 0) return;
  bitwriter_put_ue(w->writer, uint32_t(w->skip_run));
  w->skip_run = 0;
}

}  // namespace oriel_ns
