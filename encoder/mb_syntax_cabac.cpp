#include "mb_syntax_cabac.h"

#include <algorithm>
#include <cstdlib>

#include "cabac_contexts.h"
#include "common/dsp.h"
#include "geometry.h"
#include "inter_context.h"
#include "mb_context.h"
#include "mb_syntax_common.h"
#include "reflist.h"

namespace oriel_ns {

namespace {

enum Category { kCatLumaDc, kCatLumaAc, kCatLuma4x4, kCatChromaDc, kCatChromaAc, kCatLuma8x8 };

// Base coded_block_flag context of a category; callers add the increment taken from neighbour
// data.
int coded_flag_ctx(int category) { return kCabacBlock[category].coded_flag; }

// One context-coded bin; the writer's own state array is passed along with each bin.
inline void decision(CabacWriter *w, int ctx, int bin) {
  g_dsp.cabac_encode_decision(&w->coder, ctx, bin, w->states);
}
inline void bypass(CabacWriter *w, int bin) { g_dsp.cabac_encode_bypass(&w->coder, -bin); }

// Unary value with the first bin at first_ctx, the second at second_ctx and
// later ones at rest_ctx; the closing 0 takes the context the next bin would.
void write_unary(CabacWriter *w, int value, int first_ctx, int second_ctx, int rest_ctx) {
  // Example: value 2 with contexts A, B, R writes 1 at A, 1 at B, then 0 at R; value 0 writes a
  // single 0 at A.
  for (int i = 0; i <= value; i++) {
    const int ctx = i == 0 ? first_ctx : i == 1 ? second_ctx : rest_ctx;
    decision(w, ctx, i < value);
  }
}

// Two-bit nonzero field of a 4x4 block in an nz mask; callers count the block as coded when either
// bit is set.
int code_at(uint64_t mask, int bit) { return static_cast<int>((mask >> bit) & 3); }

// Intra 16x16 mb_type: 1 at c0, then a terminate bin, then whether any luma AC is coded, the
// chroma pattern in one or two bins, and the prediction mode (0..3) in two bins, high bit first.
// rest holds the contexts of the bins after the terminate bin.
void write_i16x16_mb_type(CabacWriter *w, int c0, const uint8_t rest[5]) {
  const MbCache *c = w->mb_cache;
  const int mode = c->intra_mode_cache[grid6(0, 5)];
  decision(w, c0, 1);
  g_dsp.cabac_encode_terminal(&w->coder);
  decision(w, rest[0], c->cbp_luma != 0);
  decision(w, rest[1], c->cbp_chroma != 0);
  if (c->cbp_chroma != 0) decision(w, rest[2], c->cbp_chroma == 2);
  decision(w, rest[3], mode >> 1);
  decision(w, rest[4], mode & 1);
}

// Each block's mode against the one predicted from its neighbours.
void write_block_modes(CabacWriter *w, int first_record, int count, bool high_nibble) {
  const MbCache *c = w->mb_cache;
  for (int b = 0; b < count; b++) {
    // high_nibble reads the mode from the cell's upper four bits (8x8 modes); 4x4 modes sit in the
    // lower four.
    const IntraModeChoice m = intra_mode_choice(c, w->partition_tree->records[first_record + b].grid6, high_nibble);
    cabac_write_intra_pred_mode(w, m.predicted, m.mode);
  }
}

// First bin at base+inc tells whether the component is nonzero. A unary prefix follows, capped at
// nine ones, then an order-3 Exp-Golomb bypass suffix of |v|-9 once |v| reaches 9, then a bypass
// sign. Example v=-12: 1, eight more 1s, EG3 of 3, sign 1.
int mvd_component(CabacWriter *w, int base, int value, int inc) {
  if (value == 0) {
    decision(w, base + inc, 0);
    return 0;
  }
  const int a = std::abs(value);
  decision(w, base + inc, 1);
  if (a < 9) {
    for (int i = 1; i < a; i++) decision(w, base + kMvdPrefixInc[i], 1);
    decision(w, base + kMvdPrefixInc[a], 0);
  } else {
    for (int i = 1; i <= 8; i++) decision(w, base + kMvdPrefixInc[i], 1);
    cabac_write_ue_bypass(&w->coder, 3, static_cast<uint32_t>(a - 9));
  }
  bypass(w, value < 0);
  // The capped magnitude goes into the mvd cache, where the sums of neighbouring entries choose
  // later increments.
  return std::min(a, 66);
}

// Intra 16x16 always sends the DC coded flag and sends the 16 AC blocks only when cbp_luma is set.
// Other types walk the 8x8 blocks whose cbp bit is set and write either one 64-level block with no
// coded flag or four 4x4 blocks, each behind its own flag.
void write_luma_residual(CabacWriter *w) {
  const MbCache *c = w->mb_cache;
  const uint64_t mask = c->nz_mask[0];
  const int16_t *levels = decided_luma_levels(w->swap_buffer, w->partition_tree);
  const bool intra = is_intra_type(c->mb_type);

  if (c->mb_type == kMbI16x16) {
    const int dc = (mask >> kNzDcBit) & 1;
    decision(w, coded_flag_ctx(kCatLumaDc) + cabac_dc_cbf_inc(c, 8, true), dc);
    if (dc) cabac_write_residual_block(w, kCatLumaDc, levels);
    if (c->cbp_luma == 0) return;
    for (int n = 0; n < 16; n++) {
      // block_nz_bit_table maps block n to its field in the nz mask; the same mask and bit also
      // pick the flag's context increment.
      const int coded = code_at(mask, block_nz_bit_table[n]) != 0;
      decision(w, coded_flag_ctx(kCatLumaAc) + cabac_block_cbf_inc(mask, block_nz_bit_table[n], true), coded);
      if (coded) cabac_write_residual_block(w, kCatLumaAc, levels + 17 + 16 * n);
    }
    return;
  }
  for (int b = 0; b < 4; b++) {
    if (!((c->cbp_luma >> b) & 1)) continue;
    if (c->transform_8x8) {
      cabac_write_residual_block(w, kCatLuma8x8, levels + 64 * b);
      continue;
    }
    for (int n = 4 * b; n < 4 * b + 4; n++) {
      const int coded = code_at(mask, block_nz_bit_table[n]) != 0;
      decision(w, coded_flag_ctx(kCatLuma4x4) + cabac_block_cbf_inc(mask, block_nz_bit_table[n], intra), coded);
      if (coded) cabac_write_residual_block(w, kCatLuma4x4, levels + 16 * n);
    }
  }
}

// Both DC flags, with any coded DC block, go out before any AC block. AC follows only when
// cbp_chroma is 2, with all Cb blocks first and then Cr.
void write_chroma_residual(CabacWriter *w) {
  const MbCache *c = w->mb_cache;
  const bool intra = is_intra_type(c->mb_type);
  for (int plane = 1; plane < 3; plane++) {
    const int dc = (c->nz_mask[plane] >> kNzDcBit) & 1;
    decision(w, coded_flag_ctx(kCatChromaDc) + cabac_dc_cbf_inc(c, 8 + plane, intra), dc);
    if (dc) cabac_write_residual_block(w, kCatChromaDc, decided_chroma_levels(w->swap_buffer, w->partition_tree, plane));
  }
  if (c->cbp_chroma != 2) return;
  for (int plane = 1; plane < 3; plane++) {
    const int16_t *levels = decided_chroma_levels(w->swap_buffer, w->partition_tree, plane);
    for (int j = 0; j < 4; j++) {
      const int coded = code_at(c->nz_mask[plane], block_nz_bit_table[j]) != 0;
      decision(w, coded_flag_ctx(kCatChromaAc) + cabac_block_cbf_inc(c->nz_mask[plane], block_nz_bit_table[j], intra),
               coded);
      if (coded) cabac_write_residual_block(w, kCatChromaAc, levels + 5 + 16 * j);
    }
  }
}

}  // namespace

// Room for a worst-case macroblock is requested before the flag. P and B slices use separate skip
// context offsets from skip_ctx.
void cabac_write_skip_flag(CabacWriter *w, int skip_ctx, int slice_type, int bin) {
  cabac_writer_ensure_room(w, kCabacMbWorstBytes);
  decision(w, skip_ctx + (slice_type == kSliceB ? kCtxSkipB : kCtxSkipP), bin);
}

// Order of elements: header, then coded_block_pattern (not sent for Intra 16x16, whose mb_type
// carries it), then the transform flag, then qp delta and residual only when something is coded.
// Other slice types write no header here.
void cabac_write_macroblock(CabacWriter *w, int slice_type, int neighbour_flags, int transform_8x8_mode) {
  cabac_writer_ensure_room(w, kCabacMbWorstBytes);
  MbCache *c = w->mb_cache;
  if (slice_type == kSliceP) {
    cabac_write_p_mb_header(w, neighbour_flags, transform_8x8_mode);
  } else if (slice_type == kSliceI) {
    cabac_write_intra_mb_header(w, slice_type, neighbour_flags, transform_8x8_mode);
    cabac_write_chroma_pred_mode(w, neighbour_flags);
  }
  const bool i16x16 = c->mb_type == kMbI16x16;
  if (!i16x16) {
    cabac_write_cbp_luma(w);
    cabac_write_cbp_chroma(w);
  }
  // Sent only for eligible inter types that have luma coefficients; Intra NxN sends its flag in
  // the intra header.
  if (transform_8x8_mode && transform_8x8_eligible(c) && c->cbp_luma != 0)
    decision(w, kCtxTransform8x8 + c->transform_8x8_ctx, c->transform_8x8);
  // Intra 16x16 always continues, because its luma DC coded flag is always sent.
  if (c->cbp_luma == 0 && c->cbp_chroma == 0 && !i16x16) return;
  cabac_write_qp_delta(w);
  write_luma_residual(w);
  if (c->cbp_chroma != 0) write_chroma_residual(w);
}

// mb_type bins in P slices: a leading 1 marks intra, and the intra header then uses its P-slice
// contexts. 0,0,1 is P_8x8. 16x16, 16x8 and 8x16 are 0,0,0 and 0,1,1 and 0,1,0.
void cabac_write_p_mb_header(CabacWriter *w, int neighbour_flags, int transform_8x8_mode) {
  const MbCache *c = w->mb_cache;
  if (is_intra_type(c->mb_type)) {
    decision(w, kCtxMbTypeP, 1);
    cabac_write_intra_mb_header(w, kSliceP, neighbour_flags, transform_8x8_mode);
    cabac_write_chroma_pred_mode(w, neighbour_flags);
    return;
  }
  // With a single list-0 picture every index is 0, so no ref_idx is written.
  const bool with_ref = w->reflists->count[0] > 1;
  if (c->mb_type == kMbP8x8) {
    decision(w, kCtxMbTypeP, 0);
    decision(w, kCtxMbTypeP + 1, 0);
    decision(w, kCtxMbTypeP + 2, 1);
    // All four sub types, then all four reference indices, then each sub-partition's vectors,
    // block by block.
    for (int b = 0; b < 4; b++) cabac_write_sub_mb_type(w, c->sub_type[b]);
    if (with_ref)
      for (int b = 0; b < 4; b++) cabac_write_ref_idx(w, kBlock8x8Entry[b]);
    for (int b = 0; b < 4; b++) {
      const int sub = c->sub_type[b];
      for (int p = 0; p < kSubPartitionCount[sub]; p++) {
        const SubPartition &s = kSubPartitions[sub][p];
        cabac_write_partition_mvd(w, kBlock8x8Entry[b] + s.dx, s.width4, s.height4, s.no_top_right);
      }
    }
    return;
  }

  struct Shape {
    int bin1, bin2;  // mb_type bins after the first 0
    int blocks[2];
    int count, width4, height4;
  };
  // blocks are the eight-column grid entries of each partition's top-left 4x4: 9 and 25 are the
  // top and bottom halves, 9 and 11 the left and right.
  const Shape shape = c->partition == kPart16x8   ? Shape{1, 1, {9, 25}, 2, 4, 2}
                      : c->partition == kPart8x16 ? Shape{1, 0, {9, 11}, 2, 2, 4}
                                                  : Shape{0, 0, {9, 0}, 1, 4, 4};
  decision(w, kCtxMbTypeP, 0);
  decision(w, kCtxMbTypeP + 1, shape.bin1);
  decision(w, kCtxMbTypeP + (shape.bin1 ? 3 : 2), shape.bin2);
  if (with_ref)
    for (int i = 0; i < shape.count; i++) cabac_write_ref_idx(w, shape.blocks[i]);
  for (int i = 0; i < shape.count; i++)
    cabac_write_partition_mvd(w, shape.blocks[i], shape.width4, shape.height4, false);
}

void cabac_write_intra_mb_header(CabacWriter *w, int slice_type, int neighbour_flags, int transform_8x8_mode) {
  const MbCache *c = w->mb_cache;
  const bool in_i_slice = slice_type == kSliceI;
  const int c0 = in_i_slice ? kCtxMbTypeI + cabac_intra_mb_type_inc(c, neighbour_flags) : kCtxMbTypeIntraInP;
  const uint8_t *rest = kCabacI16x16TypeCtx[in_i_slice ? 0 : 1];

  const int transform_ctx = kCtxTransform8x8 + c->transform_8x8_ctx;
  switch (c->mb_type) {
    case kMbI16x16:
      write_i16x16_mb_type(w, c0, rest);
      break;
    case kMbI8x8:
      decision(w, c0, 0);
      // After the NxN bin, a transform bin of 1 marks Intra 8x8; Intra 4x4 sends 0 there only when
      // the 8x8 transform is enabled.
      decision(w, transform_ctx, 1);
      write_block_modes(w, w->partition_tree->first_8x8, 4, true);
      break;
    default:  // I 4x4
      decision(w, c0, 0);
      if (transform_8x8_mode) decision(w, transform_ctx, 0);
      write_block_modes(w, w->partition_tree->first_4x4, 16, false);
      break;
  }
}

void cabac_write_intra_pred_mode(CabacWriter *w, int predicted, int mode) {
  if (mode == predicted) {
    decision(w, kCtxPrevIntraPredFlag, 1);
    return;
  }
  decision(w, kCtxPrevIntraPredFlag, 0);
  // rem skips the predicted mode, so the other modes fit three bins, low bit first. Example:
  // predicted 2 and mode 5 give rem 4, bins 0,0,1.
  const int rem = mode > predicted ? mode - 1 : mode;
  for (int i = 0; i < 3; i++) decision(w, kCtxRemIntraPred, (rem >> i) & 1);
}

void cabac_write_chroma_pred_mode(CabacWriter *w, int neighbour_flags) {
  const MbCache *c = w->mb_cache;
  const int mode = c->intra_mode_cache[grid6(1, 5)];
  decision(w, kCtxChromaPredMode + cabac_chroma_pred_mode_inc(c, neighbour_flags), mode != 0);
  if (mode == 0) return;
  // Truncated unary up to 3 (0, 10, 110, 111); the second and third bins share one context.
  decision(w, kCtxChromaPredMode + 3, mode > 1);
  if (mode > 1) decision(w, kCtxChromaPredMode + 3, mode > 2);
}

void cabac_write_cbp_luma(CabacWriter *w) {
  const MbCache *c = w->mb_cache;
  const int cbp = static_cast<int>(c->cbp_luma);
  // One bin per 8x8 block in raster order. Each increment is computed from the cache and this
  // macroblock's own pattern.
  for (int b8 = 0; b8 < 4; b8++) decision(w, kCtxCbpLuma + cabac_cbp_luma_inc(c, cbp, b8), (cbp >> b8) & 1);
}

void cabac_write_cbp_chroma(CabacWriter *w) {
  const MbCache *c = w->mb_cache;
  // 0 gives 0, 1 gives 10, 2 gives 11; the second bin has its own context base.
  decision(w, kCtxCbpChroma + cabac_cbp_chroma_inc(c, 0), c->cbp_chroma != 0);
  if (c->cbp_chroma != 0) decision(w, kCtxCbpChroma2 + cabac_cbp_chroma_inc(c, 1), c->cbp_chroma == 2);
}

void cabac_write_qp_delta(CabacWriter *w) {
  MbCache *c = w->mb_cache;
  // coded_qp_delta may reset c->qp to the predicted QP, so this call changes the cache. The signed
  // delta maps to 2d-1 when positive and -2d otherwise: +1→1, -1→2, +2→3, 0→0, then goes out in
  // unary.
  const int delta = coded_qp_delta(c);
  write_unary(w, delta > 0 ? 2 * delta - 1 : -2 * delta, kCtxQpDelta + cabac_qp_delta_inc(c), kCtxQpDelta + 2,
              kCtxQpDelta + 3);
}

void cabac_write_sub_mb_type(CabacWriter *w, int sub_type) {
  switch (sub_type) {
    // Bin strings: 8x8 is 1, 8x4 is 00, 4x8 is 011, 4x4 is 010.
    case kSub8x8:
      decision(w, kCtxSubMbTypeP, 1);
      break;
    case kSub8x4:
      decision(w, kCtxSubMbTypeP, 0);
      decision(w, kCtxSubMbTypeP + 1, 0);
      break;
    case kSub4x8:
      decision(w, kCtxSubMbTypeP, 0);
      decision(w, kCtxSubMbTypeP + 1, 1);
      decision(w, kCtxSubMbTypeP + 2, 1);
      break;
    default:  // 4x4
      decision(w, kCtxSubMbTypeP, 0);
      decision(w, kCtxSubMbTypeP + 1, 1);
      decision(w, kCtxSubMbTypeP + 2, 0);
      break;
  }
}

void cabac_write_ref_idx(CabacWriter *w, int block) {
  const int8_t *ref = w->mb_cache->ref_cache[0];
  // Unary of the list-0 index: the first bin's context comes from the neighbours' indices, the
  // second uses +4 and the rest use +5.
  write_unary(w, ref[block], kCtxRefIdx + cabac_ref_idx_inc(ref, block), kCtxRefIdx + 4, kCtxRefIdx + 5);
}

int cabac_write_mvd_x(CabacWriter *w, int value, int inc) { return mvd_component(w, kCtxMvdX, value, inc); }
int cabac_write_mvd_y(CabacWriter *w, int value, int inc) { return mvd_component(w, kCtxMvdY, value, inc); }

void cabac_write_partition_mvd(CabacWriter *w, int block, int width4, int height4, bool no_top_right) {
  MbCache *c = w->mb_cache;
  // The difference is taken against predict_mv_median's prediction for this partition.
  const MotionVector p = predict_mv_median(c, block, width4, no_top_right);
  const MotionVector d = mv_sub(c->mv_cache[0][block], p);
  const int cell = cabac_mvd_cell(block);
  uint8_t(*mvd)[2] = c->mvd_cache[0];
  // Each component's increment comes from the sum of the stored magnitudes in the left (cell-1)
  // and upper (cell-6) mvd cache entries.
  const int sum_x = mvd[cell - 1][0] + mvd[cell - 6][0];
  const int sum_y = mvd[cell - 1][1] + mvd[cell - 6][1];
  const int ax = cabac_write_mvd_x(w, d.x, cabac_mvd_inc(sum_x));
  const int ay = cabac_write_mvd_y(w, d.y, cabac_mvd_inc(sum_y));
  // The capped magnitudes are stored over the partition's width4 by height4 cells so later
  // partitions read them.
  cabac_mvd_store(mvd, cell, width4, height4, ax, ay);
}

void cabac_write_residual_block(CabacWriter *w, int category, const int16_t *levels) {
  const CabacBlockContexts &r = kCabacBlock[category];
  const bool is_8x8 = category == kCatLuma8x8;
  const int last = g_dsp.coeff_last[category](levels);
  int16_t coded[64];
  int n = 0;
  bool ended = false;
  // Significance map: one flag for each position below last_index, and after each significant one
  // a last flag that ends the map at the final nonzero level. 8x8 blocks map positions onto shared
  // contexts through tables.
  for (int i = 0; i < r.last_index && !ended; i++) {
    const int significant = levels[i] != 0;
    decision(w, r.significant + (is_8x8 ? kCabacSignificant8x8[i] : i), significant);
    if (!significant) continue;
    coded[n++] = levels[i];
    ended = i == last;
    decision(w, r.last + (is_8x8 ? kCabacLast8x8[i] : i), ended);
  }
  if (!ended) coded[n++] = levels[r.last_index];  // significant by inference

  // Levels go out in reverse scan order. node moves through kNodeAfterOne or kNodeAfterMore after
  // each level and picks the next level's contexts.
  int node = 0;
  for (int j = n - 1; j >= 0; j--) {
    const int a = std::abs(coded[j]);
    decision(w, r.level + kLevelOneInc[node], a > 1);
    if (a == 1) {
      node = kNodeAfterOne[node];
    } else {
      const int ctx = r.level + kLevelRestInc[node];
      // Below 15, a level above 1 takes a-2 ones and a 0; from 15 up, the prefix stops after 13
      // ones and an EG0 bypass suffix of a-15 follows. Example a=3: bins 1, 1, 0. Example a=20: 1,
      // thirteen 1s, then EG0 of 5.
      for (int k = 2; k < std::min(a, 15); k++) decision(w, ctx, 1);
      if (a < 15)
        decision(w, ctx, 0);
      else
        cabac_write_ue_bypass(&w->coder, 0, static_cast<uint32_t>(a - 15));
      node = kNodeAfterMore[node];
    }
    bypass(w, coded[j] < 0);
  }
}

void cabac_write_ue_bypass(CabacCoder *c, int k, uint32_t value) {
  // Example k=0, value 5: w=6, m=2, total 5, bins 11010 (two ones, a zero, then low bits 10).
  const uint32_t w = value + (1u << k);
  int m = 0;
  while ((w >> (m + 1)) != 0) m++;
  // m - k ones, a zero, then the low m bits of w.
  const int total = 2 * m + 1 - k;
  const uint64_t bins = ((((uint64_t{1} << (m - k)) - 1) << (m + 1))) | (w & ((uint64_t{1} << m) - 1));
  int remaining = total;
  // The first group takes total mod 8 bins (8 when total is a multiple of 8), so every later group
  // is a whole byte.
  int group = ((2 * m - k) % 8) + 1;
  while (remaining > 0) {
    remaining -= group;
    const int bits = static_cast<int>((bins >> remaining) & ((1u << group) - 1));
    // A group of bypass bins is added at once: low shifts by the group size and gains the group's
    // value times range. The queue count rises by the same amount before cabac_put_byte.
    c->low = (c->low << group) + bits * c->range;
    c->queue += group;
    cabac_put_byte(c);
    group = 8;
  }
}

}  // namespace oriel_ns
