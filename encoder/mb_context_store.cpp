// Per-macroblock store: the finished macroblock's edges go into the
// neighbour store, and the QP predictor moves on.
#include <cstring>

#include "geometry.h"
#include "inter_context.h"
#include "mb_context.h"
#include "tool_config.h"

namespace oriel_ns {
namespace {

// Mask of the column-0 codes of rows 1 to rows; with rows 4 it keeps the four cells that hold the
// right edge after the shift in store_nz_edges.
constexpr uint64_t column0_mask(int rows) {
  uint64_t m = 0;
  for (int row = 1; row <= rows; row++) m |= kNzAbsent << nz_bit(row, 0);
  return m;
}

// Low bit of the code in the DC cell (row 1, column 5), so 1 when that plane's DC block is coded.
int dc_coded(uint64_t mask) { return static_cast<int>((mask >> kNzDcBit) & 1); }

// Packs luma CBP into bits 0-3, chroma CBP (0 to 2) from bit 4, and the Y/Cb/Cr DC flags into bits
// 8-10; for example luma 5, chroma 2 and only Y DC coded give 5 | 32 | 256 = 293.
int32_t packed_cbp(const MbCache *c) {
  return static_cast<int32_t>(c->cbp_luma) | c->cbp_chroma << 4 | dc_coded(c->nz_mask[0]) << 8 |
         dc_coded(c->nz_mask[1]) << 9 | dc_coded(c->nz_mask[2]) << 10;
}

// The bottom row moves to row 0 and the right column to column 0.
void store_nz_edges(const MbCache *c, MbEdge &top, MbEdge &left) {
  // Luma shift of 2*(25-1) = 48 bits moves row 4 to row 0; the 0xff mask keeps its four 2-bit
  // codes in columns 1-4, dropping the DC cell and other rows.
  top.nz_mask[0] = (c->nz_mask[0] >> (nz_bit(4, 1) - nz_bit(0, 1))) & (0xffull << nz_bit(0, 1));
  // A shift of 8 bits moves column 4 to column 0 in every row, and the mask keeps rows 1-4 of
  // column 0.
  left.nz_mask[0] = (c->nz_mask[0] >> (nz_bit(1, 4) - nz_bit(1, 0))) & column0_mask(4);
  for (int p = 1; p < 3; p++) {
    // Chroma planes have 2x2 blocks, so row 2 and column 2 are the edges: shifts of 24 and 4 bits,
    // masks of two cells.
    top.nz_mask[p] = (c->nz_mask[p] >> (nz_bit(2, 1) - nz_bit(0, 1))) & (0xfull << nz_bit(0, 1));
    left.nz_mask[p] = (c->nz_mask[p] >> (nz_bit(1, 2) - nz_bit(1, 0))) & column0_mask(2);
  }
}

// Keeps the CAVLC coefficient counts of the bottom row and right column, four per luma edge and
// two per chroma edge.
void store_counts(const MbCache *c, MbEdge &top, MbEdge &left) {
  for (int i = 0; i < 4; i++) {
    top.nz_count[0][i] = c->nz_count_cache[0][grid6(4, 1 + i)];
    left.nz_count[0][i] = c->nz_count_cache[0][grid6(1 + i, 4)];
  }
  for (int p = 1; p < 3; p++)
    for (int i = 0; i < 2; i++) {
      top.nz_count[p][i] = c->nz_count_cache[p][grid6(2, 1 + i)];
      left.nz_count[p][i] = c->nz_count_cache[p][grid6(1 + i, 2)];
    }
}

// Class 0 keeps its own modes; every other class stores mode 2 in both nibbles on each edge, and
// its chroma mode only when always_own_chroma is set or the type is Intra 16x16, else 0.
void store_intra_modes(const MbCache *c, int mb_class, MbEdge &top, MbEdge &left, bool always_own_chroma) {
  const uint8_t own_chroma = c->intra_mode_cache[grid6(1, 5)];
  if (mb_class == 0) {
    // Both nibbles carry the mode of the transform the macroblock used.
    const bool high = c->mb_type == kMbI8x8;
    // For example an I8x8 cell 0x37 yields n = 3 and stores 0x33.
    auto both = [high](uint8_t m) {
      uint8_t n = high ? m >> 4 : m & 15;
      return static_cast<uint8_t>(n << 4 | n);
    };
    for (int i = 0; i < 4; i++) {
      top.intra_modes[i] = both(c->intra_mode_cache[grid6(4, 1 + i)]);
      left.intra_modes[i] = both(c->intra_mode_cache[grid6(1 + i, 4)]);
    }
    top.chroma_mode = left.chroma_mode = own_chroma;
    return;
  }
  std::memset(top.intra_modes, 0x22, 4);
  std::memset(left.intra_modes, 0x22, 4);
  top.chroma_mode = left.chroma_mode = (always_own_chroma || c->mb_type == kMbI16x16) ? own_chroma : 0;
}

// Classes 4, 5 and 8 to 17 keep their motion vector differences; every other class stores zeros.
bool stores_mvd(int mb_class) { return mb_class == 4 || mb_class == 5 || (mb_class >= 8 && mb_class <= 17); }

void store_motion(const MbCache *c, int mb_class, MbEdge &top, MbEdge &left) {
  const int8_t *ref = c->ref_cache[0];
  const MotionVector *mv = c->mv_cache[0];
  const uint8_t(*mvd)[2] = c->mvd_cache[0];
  const bool inter = mb_class >= 4;
  const bool with_mvd = stores_mvd(mb_class);
  // Classes below 4 store kRefNone and zero vectors; otherwise one reference per 8x8 half and one
  // vector per 4x4 edge cell are kept from list 0.
  left.ref[0] = inter ? ref[grid8(1, 4)] : kRefNone;
  left.ref[1] = inter ? ref[grid8(3, 4)] : kRefNone;
  top.ref[0] = inter ? ref[grid8(4, 1)] : kRefNone;
  top.ref[1] = inter ? ref[grid8(4, 3)] : kRefNone;
  for (int i = 0; i < 4; i++) {
    left.mv[i] = inter ? mv[grid8(1 + i, 4)] : MotionVector(0, 0);
    top.mv[i] = inter ? mv[grid8(4, 1 + i)] : MotionVector(0, 0);
    for (int k = 0; k < 2; k++) {
      left.mvd[i][k] = with_mvd ? mvd[grid6(1 + i, 4)][k] : 0;
      top.mvd[i][k] = with_mvd ? mvd[grid6(4, 1 + i)][k] : 0;
    }
  }
}

// The QP a decoder keeps: without a coded QP delta it is the predictor.
void store_qp(MbCache *c, MbEdge &top, MbEdge &left) {
  // No coded QP delta: QP resets to the predictor. With last_qp 30 and qp 27, coded residual gives
  // delta -3 and predictor 27; with no residual, qp becomes 30 and delta 0.
  if (c->mb_type != kMbI16x16 && c->cbp_luma == 0 && c->cbp_chroma == 0) c->qp = c->last_qp;
  c->last_qp_delta = static_cast<int8_t>(c->qp - c->last_qp);
  c->last_qp = c->qp;
  top.qp = left.qp = c->qp;
}

// The top entry of this column, before it is overwritten, becomes the
// top-left corner of the next macroblock of the row.
void store_corner(const MbEdge &old_top, MbCorner &corner, bool with_motion) {
  // Must run before this column's top entry is overwritten; ref[1] and mv[3] are the rightmost
  // cells of its bottom edge.
  corner.mb_class = old_top.mb_class;
  corner.skip_sad = old_top.skip_sad;
  if (with_motion) {
    corner.ref = old_top.ref[1];
    corner.mv = old_top.mv[3];
  }
}

void finish_inter(EncMb *mb) {
  EncInter *inter = mb->inter;
  inter->mb_started = inter->mb_setup = false;
  // After the last macroblock of a row the cached row limits no longer apply.
  if (mb->mb_x + 1 == mb->geometry->mb_width) inter->row_limits_valid = false;
}

}  // namespace

void mb_store_context(EncMb *mb, LineBuffer *lb) {
  if (mb->tools->FastPath8x8) {
    mb_store_context_ext(mb, lb);
    return;
  }
  MbCache *c = mb->cache;
  MbEdge &top = lb->top[mb->mb_x];
  MbEdge &left = lb->left[mb->mb_y];
  const bool inter_slice = mb->slice_type != kSliceI;
  const int cls = kMbClassOfType[c->mb_type];

  // Reads the old top entry, so it must precede every write to top.
  store_corner(top, lb->topleft[mb->mb_y], inter_slice);
  const int32_t cbp_bits = packed_cbp(c);
  top.cbp_bits = left.cbp_bits = cbp_bits;
  top.mb_class = left.mb_class = static_cast<uint8_t>(cls);
  // Without luma residual the 8x8 transform flag is cleared, except for I8x8, whose prediction
  // uses it.
  if (c->cbp_luma == 0 && c->mb_type != kMbI8x8) c->transform_8x8 = 0;
  top.transform_8x8 = left.transform_8x8 = c->transform_8x8;
  store_nz_edges(c, top, left);
  store_counts(c, top, left);
  store_intra_modes(c, cls, top, left, false);
  if (inter_slice) store_motion(c, cls, top, left);
  // I-PCM leaves the QP predictor and the edge QP unchanged.
  if (cls != kMbIPcm) store_qp(c, top, left);
  top.partition = left.partition = c->partition;
  top.skip_sad = left.skip_sad = c->skip_sad;
  // The cache keeps the packed CBP and class for stages that run after this store.
  c->cbp_bits = cbp_bits;
  c->mb_class = static_cast<uint8_t>(cls);
  if (inter_slice) finish_inter(mb);
}

void mb_store_context_ext(EncMb *mb, LineBuffer *lb) {
  MbCache *c = mb->cache;
  MbEdge &top = lb->top[mb->mb_x];
  MbEdge &left = lb->left[mb->mb_y];
  const int cls = kMbClassOfType[c->mb_type];

  // Intra slices store no motion or skip SAD and always pass their own chroma mode.
  if (mb->slice_type == kSliceI) {
    store_corner(top, lb->topleft[mb->mb_y], false);
    top.mb_class = left.mb_class = static_cast<uint8_t>(cls);
    if (c->cbp_luma == 0 && c->mb_type != kMbI8x8) c->transform_8x8 = 0;
    top.transform_8x8 = left.transform_8x8 = c->transform_8x8;
    store_nz_edges(c, top, left);
    store_counts(c, top, left);
    store_intra_modes(c, cls, top, left, true);
    store_qp(c, top, left);
    top.partition = left.partition = c->partition;
    c->mb_class = static_cast<uint8_t>(cls);
    return;
  }

  store_corner(top, lb->topleft[mb->mb_y], true);
  top.mb_class = left.mb_class = static_cast<uint8_t>(cls);
  if (c->cbp_luma == 0) c->transform_8x8 = 0;
  store_counts(c, top, left);
  // The fast P path keeps no intra modes; both edges get mode 2 in each nibble.
  std::memset(top.intra_modes, 0x22, 4);
  std::memset(left.intra_modes, 0x22, 4);
  const int8_t *ref = c->ref_cache[0];
  const MotionVector *mv = c->mv_cache[0];
  if (c->mb_type == kMbI16x16) {
    top.chroma_mode = left.chroma_mode = c->intra_mode_cache[grid6(1, 5)];
    top.ref[0] = top.ref[1] = left.ref[0] = left.ref[1] = kRefNone;
    for (int i = 0; i < 4; i++) top.mv[i] = left.mv[i] = MotionVector(0, 0);
  } else {
    top.chroma_mode = left.chroma_mode = 0;
    // Both left references come from row 1, column 4 and both top references from row 4, column 1.
    left.ref[0] = left.ref[1] = ref[grid8(1, 4)];
    top.ref[0] = top.ref[1] = ref[grid8(4, 1)];
    for (int i = 0; i < 4; i++) {
      // Every left vector copies the cell at row 1, column 4, while the top vectors take each
      // column of row 4.
      left.mv[i] = mv[grid8(1, 4)];
      top.mv[i] = mv[grid8(4, 1 + i)];
    }
  }
  store_qp(c, top, left);
  top.skip_sad = left.skip_sad = c->skip_sad;
  c->mb_class = static_cast<uint8_t>(cls);
  finish_inter(mb);
}

}  // namespace oriel_ns
