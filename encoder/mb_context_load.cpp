// Per-macroblock load: position, QP state and lambdas, and the neighbour
// values copied from the neighbour store into the macroblock cache.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cabac_cost.h"
#include "common/dsp.h"
#include "deblock.h"
#include "frame.h"
#include "geometry.h"
#include "inter_context.h"
#include "mb_context.h"
#include "tool_config.h"

namespace oriel_ns {
namespace {

// Twelve set bits, two per column.
constexpr uint64_t kRow0AbsentMask = 0xfff;  // code 3 in the six columns of row 0
// Built at compile time for rows 0 to 4 of column 0. Row 0's cell is also covered by the row mask.
constexpr uint64_t column0_absent_mask() {
  uint64_t m = 0;
  for (int row = 0; row < 5; row++) m |= kNzAbsent << nz_bit(row, 0);
  return m;
}

// For example, (3, 2) gives pixels (48, 32) and index 3 + 2 * mb_width, and a chroma shift of 1
// gives a chroma offset of 16 * chroma_stride + 24. The top-right neighbour needs a row above and
// a column to the right, so the last column has none.
void load_position(EncMb *mb, int mb_x, int mb_y) {
  const int shift = mb->geometry->log2_subsample[1];
  mb->mb_x = mb_x;
  mb->mb_y = mb_y;
  mb->pix_x = 16 * mb_x;
  mb->pix_y = 16 * mb_y;
  mb->mb_index = mb_x + mb_y * mb->geometry->mb_width;
  mb->luma_offset = mb->pix_x + mb->luma_stride * mb->pix_y;
  mb->chroma_offset = (mb->pix_y >> shift) * mb->chroma_stride + (mb->pix_x >> shift);

  uint8_t flags = 0;
  if (mb_x > 0) flags |= kNeighbourLeft;
  if (mb_y > 0) {
    flags |= kNeighbourTop;
    if (mb_x > 0) flags |= kNeighbourTopLeft;
    if (mb_x < mb->geometry->mb_width - 1) flags |= kNeighbourTopRight;
  }
  mb->neighbour_flags = flags;

  DeblockContext *d = mb->deblock;
  d->luma_ptr = mb->recon->plane[0]->origin + mb->luma_offset;
  d->cb_ptr = mb->recon->plane[1]->origin + mb->chroma_offset;
  d->cr_ptr = mb->recon->plane[2]->origin + mb->chroma_offset;
}

// The packed source block: luma at stride 16, chroma at its block width.
// Macroblocks past the right or bottom picture edge copy what is visible and
// repeat the last column and row.
void load_source(EncMb *mb) {
  const InputFrame *in = mb->input;
  const EncSizeAndPos *g = mb->geometry;
  const bool partial = g->mb_partial[mb->mb_index] != 0;
  for (int p = 0; p < 3; p++) {
    const int s = g->log2_subsample[p];
    const int size = 16 >> s;
    const int x = mb->pix_x >> s, y = mb->pix_y >> s;
    // Planes of 16 samples use the 16x16 copy and all others use the 8x8 copy.
    const PixelCopyFn copy = g_dsp.copy[size == 16 ? PIXEL_16x16 : PIXEL_8x8];
    if (mb->tools->CopyInput) {
      const EncPlaneBase *plane = in->plane[p];
      copy(mb->fenc[p], size, plane->origin + y * plane->stride + x, plane->stride);
    } else if (partial) {
      // col_width and row_height give the visible part of this edge macroblock. That part is
      // copied, then padded out to the full block.
      const int w = g->col_width[mb->mb_x] >> s, h = g->row_height[mb->mb_y] >> s;
      src_plane_copy_padded(in->view[p], x, y, mb->fenc[p], size, w, h);
      src_block_pad(in->view[p], x, y, mb->fenc[p], size, w, h);
    } else {
      const SrcPlane *view = in->view[p];
      copy(mb->fenc[p], size, view->data + y * view->stride + x, view->stride);
    }
  }
}

// Requested QPs beyond the lambda tables are clamped into them; the coded QP
// never exceeds 51.
int load_qp_state(EncMb *mb, int requested) {
  // The lambdas come from the smoothed q, but the caller receives the clamped request r. For
  // example, with aq on, last_qp 30 and a request of 31, the lambdas are taken at 30 and 31 is
  // returned. A request of 60 takes lambdas at 60, while the coded QP is 51. A request of 90 is
  // clamped to 81.
  const EncToolConfig *t = mb->tools;
  MbCache *c = mb->cache;
  const int r = std::clamp(requested, 0, kMaxRequestedQp);
  int q = r;
  // A change of one step is not worth a QP delta.
  if ((mb->param->aq_mode != 0 || t->Mbtree != 0) && std::abs(q - c->last_qp) == 1) q = c->last_qp;
  mb->lambda = lambda_table[q];
  mb->lambda2 = lambda2_table[q];
  mb->qp = static_cast<uint8_t>(std::min(q, 51));
  c->qp = mb->qp;
  mb->chroma_qp = mb->chroma_qp_row[mb->qp];
  return r;
}

}  // namespace

bool mb_qp_switch_runs(const EncMb *mb) { return mb->tools->AdaptiveRDO != 0 && mb->param->height >= 720; }

namespace {

// Trellis lambdas, rate-distortion switches and the chroma weight; r is the
// requested QP before the one-step smoothing.
void load_rd_settings(EncMb *mb, int r) {
  const EncToolConfig *t = mb->tools;
  // Trellis lambdas are set from the coded luma and chroma QPs, so this must run after
  // load_qp_state.
  if (t->Trellis != 0) set_trellis_lambdas(mb->cost, mb->qp, mb->chroma_qp);
  if (mb_qp_switch_runs(mb)) {
    mb->simple_rdo = mb->no_bits_rdo = t->LambdaTableQ7[mb->qp] <= t->AdaptiveRDO;
  } else {
    mb->simple_rdo = t->SimpleRdo;
    mb->no_bits_rdo = t->NoBitsRdo;
  }

  // A lambda weighs nothing where no bits are counted. Nor can P skip be
  // priced against an inter decision without them where it is priced rather
  // than promoted (NoSkipPromotion: the screen tools, whose low QPs keep the
  // simplified decision on almost everywhere).
  if (mb_lambda_above_coded_qp(mb) || (t->NoSkipPromotion && mb->slice_type == kSliceP)) mb->no_bits_rdo = false;

  mb->chroma_weight = 256;
  if (t->ChromaWeight != 0 && mb->qp <= t->ChromaWeightQpThres)
    mb->chroma_weight = kChromaWeightTable[std::clamp(r - mb->chroma_qp + 12, 0, 36)];
}

// What the top and the left neighbour both hand over: the edge's codes are
// already at row 0 or column 0.
void load_edge_summary(MbCache *c, const MbEdge &e, int32_t &cbp_bits, uint8_t &qp, uint8_t &partition,
                       uint8_t &mb_class) {
  // Adding rather than setting lets both neighbours count, giving 0 to 2. The masks are ORed, so
  // the caller must have cleared them first.
  c->transform_8x8_ctx += e.transform_8x8;
  cbp_bits = e.cbp_bits;
  qp = e.qp;
  partition = e.partition;
  mb_class = e.mb_class;
  for (int p = 0; p < 3; p++) c->nz_mask[p] |= e.nz_mask[p];
}

void load_top(MbCache *c, const MbEdge &e) {
  load_edge_summary(c, e, c->cbp_bits_top, c->qp_top, c->partition_top, c->class_top);
  // Rows and columns 1 to 4 of the 6-wide grid hold the neighbour blocks. The top's chroma mode
  // goes in cell (3, 5) and the left's in (2, 5).
  std::memcpy(&c->intra_mode_cache[grid6(0, 1)], e.intra_modes, 4);
  c->intra_mode_cache[grid6(3, 5)] = e.chroma_mode;
  std::memcpy(&c->nz_count_cache[0][grid6(0, 1)], e.nz_count[0], 4);
  for (int p = 1; p < 3; p++) std::memcpy(&c->nz_count_cache[p][grid6(0, 1)], e.nz_count[p], 2);
  c->skip_sad_top = e.skip_sad;
}

void load_top_absent(MbCache *c) {
  c->cbp_bits_top = kCbpAbsent;
  c->class_top = kMbNone;
  c->partition_top = kPartNone;
  // The six cells start at column 0, so the top-left corner is marked absent too.
  std::memset(&c->intra_mode_cache[grid6(0, 0)], kIntraModeAbsent, 6);
  for (int p = 0; p < 3; p++) c->nz_mask[p] |= kRow0AbsentMask;
}

void load_left(MbCache *c, const MbEdge &e) {
  load_edge_summary(c, e, c->cbp_bits_left, c->qp_left, c->partition_left, c->class_left);
  for (int i = 0; i < 4; i++) {
    c->intra_mode_cache[grid6(1 + i, 0)] = e.intra_modes[i];
    c->nz_count_cache[0][grid6(1 + i, 0)] = e.nz_count[0][i];
  }
  for (int p = 1; p < 3; p++)
    for (int i = 0; i < 2; i++) c->nz_count_cache[p][grid6(1 + i, 0)] = e.nz_count[p][i];
  c->intra_mode_cache[grid6(2, 5)] = e.chroma_mode;
  c->skip_sad_left = e.skip_sad;
}

void load_left_absent(MbCache *c) {
  c->cbp_bits_left = kCbpAbsent;
  c->class_left = kMbNone;
  c->partition_left = kPartNone;
  for (int row = 0; row < 5; row++) c->intra_mode_cache[grid6(row, 0)] = kIntraModeAbsent;
  for (int p = 0; p < 3; p++) c->nz_mask[p] |= column0_absent_mask();
}

// Classes, references, vectors and vector differences of list 0.
void load_motion(MbCache *c, uint8_t flags, const LineBuffer *lb, int mb_x, int mb_y) {
  // Only list 0 is loaded. An edge stores one reference per 8x8 block, so cells 1 and 2 take
  // ref[0] and cells 3 and 4 take ref[1] (i >> 1). The mvd grid is 6 wide, while ref and mv are 8
  // wide.
  MotionVector *mv = c->mv_cache[0];
  int8_t *ref = c->ref_cache[0];
  uint8_t(*mvd)[2] = c->mvd_cache[0];
  const MotionVector zero(0, 0);

  if (flags & kNeighbourTopLeft) {
    const MbCorner &k = lb->topleft[mb_y];
    ref[grid8(0, 0)] = k.ref;
    mv[grid8(0, 0)] = k.mv;
  } else {
    ref[grid8(0, 0)] = kRefAbsent;
    mv[grid8(0, 0)] = zero;
  }

  if (flags & kNeighbourTop) {
    const MbEdge &e = lb->top[mb_x];
    for (int i = 0; i < 4; i++) {
      ref[grid8(0, 1 + i)] = e.ref[i >> 1];
      mv[grid8(0, 1 + i)] = e.mv[i];
      mvd[grid6(0, 1 + i)][0] = e.mvd[i][0];
      mvd[grid6(0, 1 + i)][1] = e.mvd[i][1];
    }
  } else {
    for (int i = 0; i < 4; i++) {
      ref[grid8(0, 1 + i)] = kRefAbsent;
      mv[grid8(0, 1 + i)] = zero;
      mvd[grid6(0, 1 + i)][0] = mvd[grid6(0, 1 + i)][1] = 0;
    }
  }

  if (flags & kNeighbourTopRight) {
    // The next column's top entry is still the row above, because the current row has not yet
    // reached it.
    const MbEdge &e = lb->top[mb_x + 1];
    ref[grid8(0, 5)] = e.ref[0];
    mv[grid8(0, 5)] = e.mv[0];
  } else {
    ref[grid8(0, 5)] = kRefAbsent;
  }

  if (flags & kNeighbourLeft) {
    const MbEdge &e = lb->left[mb_y];
    for (int i = 0; i < 4; i++) {
      ref[grid8(1 + i, 0)] = e.ref[i >> 1];
      mv[grid8(1 + i, 0)] = e.mv[i];
      mvd[grid6(1 + i, 0)][0] = e.mvd[i][0];
      mvd[grid6(1 + i, 0)][1] = e.mvd[i][1];
    }
  } else {
    for (int i = 0; i < 4; i++) {
      ref[grid8(1 + i, 0)] = kRefAbsent;
      mv[grid8(1 + i, 0)] = zero;
      mvd[grid6(1 + i, 0)][0] = mvd[grid6(1 + i, 0)][1] = 0;
    }
  }
}

// Classes and skip SADs of the two upper corners.
void load_corners(MbCache *c, uint8_t flags, const LineBuffer *lb, int mb_x, int mb_y) {
  if (flags & kNeighbourTopLeft) {
    c->class_topleft = lb->topleft[mb_y].mb_class;
    c->skip_sad_topleft = lb->topleft[mb_y].skip_sad;
  } else {
    c->class_topleft = kMbNone;
  }
  if (flags & kNeighbourTopRight) {
    c->class_topright = lb->top[mb_x + 1].mb_class;
    c->skip_sad_topright = lb->top[mb_x + 1].skip_sad;
  } else {
    c->class_topright = kMbNone;
  }
}

bool is_skip_class(int mb_class) { return mb_class == kMbPSkip || mb_class == kMbBSkip; }

// Four neighbours are counted, so a threshold of 3 needs all four to be P skip, while 0 needs only
// one. The threshold is 0 only for category 0 with FastPskip3 and a moving fraction of at most
// 0.2.
int skip_threshold(const EncMb *mb) {
  if (mb->mb_category != 0 || mb->tools->FastPskip3 == 0) return 3;
  return mb->moving_fraction > 0.2f ? 3 : 0;
}


void load_neighbours_full(EncMb *mb, const LineBuffer *lb) {
  MbCache *c = mb->cache;
  const uint8_t flags = mb->neighbour_flags;
  // The loaders OR into the masks, and neighbours that are not loaded must read as count 0, so
  // both are cleared first.
  c->nz_mask[0] = c->nz_mask[1] = c->nz_mask[2] = 0;
  // Blocks that CAVLC does not code, and skipped macroblocks, count 0.
  std::memset(c->nz_count_cache, 0, sizeof c->nz_count_cache);
  c->transform_8x8_ctx = 0;
  if (flags & kNeighbourTop)
    load_top(c, lb->top[mb->mb_x]);
  else
    load_top_absent(c);
  if (flags & kNeighbourLeft)
    load_left(c, lb->left[mb->mb_y]);
  else
    load_left_absent(c);
  load_corners(c, flags, lb, mb->mb_x, mb->mb_y);
  if (mb->slice_type != kSliceI) load_motion(c, flags, lb, mb->mb_x, mb->mb_y);

  c->transform_8x8 = 0;
  int skip_ctx = 0;
  // The context counts the left and top neighbours that are present and not skipped, giving 0 to
  // 2.
  if ((flags & kNeighbourLeft) && !is_skip_class(c->class_left)) skip_ctx++;
  if ((flags & kNeighbourTop) && !is_skip_class(c->class_top)) skip_ctx++;
  mb->skip_ctx = static_cast<uint8_t>(skip_ctx);

  uint8_t *stats = mb->neighbour_stats;
  stats[0] = stats[1] = stats[2] = 0;
  for (uint8_t cls : {c->class_left, c->class_top, c->class_topleft, c->class_topright}) {
    stats[0] += mb_class_is_intra(cls);
    stats[1] += cls == kMbPSkip;
    stats[2] += cls == kMbP8x8;
  }
  if (mb->slice_type != kSliceI) {
    // stats[3] and the inter setup are refreshed only in P and B slices, after the QP has been
    // loaded.
    stats[3] = stats[1] > skip_threshold(mb);
    inter_mb_setup(mb->inter, mb->mb_x, mb->mb_y, mb->qp, mb->chroma_qp);
  }
}

// CAVLC needs the neighbours' coefficient counts and their availability
// (code 3 in the masks) on every path.
void load_counts(MbCache *c, uint8_t flags, const LineBuffer *lb, int mb_x, int mb_y) {
  // The fast paths use this in place of load_top and load_left. It supplies the counts and the
  // absence codes that those paths do not set.
  if (flags & kNeighbourTop) {
    const MbEdge &e = lb->top[mb_x];
    std::memcpy(&c->nz_count_cache[0][grid6(0, 1)], e.nz_count[0], 4);
    for (int p = 1; p < 3; p++) std::memcpy(&c->nz_count_cache[p][grid6(0, 1)], e.nz_count[p], 2);
  } else {
    for (int p = 0; p < 3; p++) c->nz_mask[p] |= kRow0AbsentMask;
  }
  if (flags & kNeighbourLeft) {
    const MbEdge &e = lb->left[mb_y];
    for (int i = 0; i < 4; i++) c->nz_count_cache[0][grid6(1 + i, 0)] = e.nz_count[0][i];
    for (int p = 1; p < 3; p++)
      for (int i = 0; i < 2; i++) c->nz_count_cache[p][grid6(1 + i, 0)] = e.nz_count[p][i];
  } else {
    for (int p = 0; p < 3; p++) c->nz_mask[p] |= column0_absent_mask();
  }
}

void load_neighbours_fast_intra(EncMb *mb, const LineBuffer *lb) {
  MbCache *c = mb->cache;
  const uint8_t flags = mb->neighbour_flags;
  if (flags & kNeighbourTop) {
    const MbEdge &e = lb->top[mb->mb_x];
    c->qp_top = e.qp;
    c->partition_top = e.partition;
    c->class_top = e.mb_class;
    for (int p = 0; p < 3; p++) c->nz_mask[p] |= e.nz_mask[p];
    std::memcpy(&c->intra_mode_cache[grid6(0, 1)], e.intra_modes, 4);
    c->intra_mode_cache[grid6(3, 5)] = e.chroma_mode;
    c->skip_sad_top = e.skip_sad;
  } else {
    c->class_top = kMbNone;
    c->partition_top = kPartNone;
    std::memset(&c->intra_mode_cache[grid6(0, 0)], kIntraModeAbsent, 6);
  }
  // The left coded-block pattern is always marked absent here. mb_load_ext marks the top one
  // absent.
  c->cbp_bits_left = kCbpAbsent;
  if (flags & kNeighbourLeft) {
    const MbEdge &e = lb->left[mb->mb_y];
    c->qp_left = e.qp;
    c->partition_left = e.partition;
    c->class_left = e.mb_class;
    for (int p = 0; p < 3; p++) c->nz_mask[p] |= e.nz_mask[p];
    for (int i = 0; i < 4; i++) c->intra_mode_cache[grid6(1 + i, 0)] = e.intra_modes[i];
    c->intra_mode_cache[grid6(2, 5)] = e.chroma_mode;
    c->skip_sad_left = e.skip_sad;
  } else {
    c->class_left = kMbNone;
    c->partition_left = kPartNone;
    for (int row = 0; row < 5; row++) c->intra_mode_cache[grid6(row, 0)] = kIntraModeAbsent;
  }
  load_counts(c, flags, lb, mb->mb_x, mb->mb_y);
  c->transform_8x8 = 0;
  // The intra-neighbour count is set to 4 without looking at the neighbours' classes.
  mb->neighbour_stats[0] = 4;
}

void load_neighbours_fast_inter(EncMb *mb, const LineBuffer *lb) {
  MbCache *c = mb->cache;
  const uint8_t flags = mb->neighbour_flags;
  MotionVector *mv = c->mv_cache[0];
  int8_t *ref = c->ref_cache[0];
  const MotionVector zero(0, 0);

  // The references bind cache fields so that one loop handles top then left, copying only the
  // first vector and reference into cells (0, 1) and (1, 0).
  struct Side {
    uint8_t flag;
    const MbEdge *edge;
    uint8_t &qp, &cls;
    int32_t &skip_sad;
    int cell;
  } sides[2] = {
      {kNeighbourTop, &lb->top[mb->mb_x], c->qp_top, c->class_top, c->skip_sad_top, grid8(0, 1)},
      {kNeighbourLeft, &lb->left[mb->mb_y], c->qp_left, c->class_left, c->skip_sad_left, grid8(1, 0)},
  };
  int skip_ctx = 0;
  for (Side &s : sides) {
    if (flags & s.flag) {
      s.qp = s.edge->qp;
      s.cls = s.edge->mb_class;
      s.skip_sad = s.edge->skip_sad;
      ref[s.cell] = s.edge->ref[0];
      mv[s.cell] = s.edge->mv[0];
      // This path counts the neighbours that are P skip.
      skip_ctx += s.cls == kMbPSkip;
    } else {
      s.cls = kMbNone;
      ref[s.cell] = kRefAbsent;
      mv[s.cell] = zero;
    }
  }
  mb->skip_ctx = static_cast<uint8_t>(skip_ctx);

  load_corners(c, flags, lb, mb->mb_x, mb->mb_y);
  if (flags & kNeighbourTopLeft) {
    ref[grid8(0, 0)] = lb->topleft[mb->mb_y].ref;
    mv[grid8(0, 0)] = lb->topleft[mb->mb_y].mv;
  } else {
    ref[grid8(0, 0)] = kRefAbsent;
  }
  if (flags & kNeighbourTopRight) {
    ref[grid8(0, 5)] = lb->top[mb->mb_x + 1].ref[0];
    mv[grid8(0, 5)] = lb->top[mb->mb_x + 1].mv[0];
  } else {
    ref[grid8(0, 5)] = kRefAbsent;
  }
  load_counts(c, flags, lb, mb->mb_x, mb->mb_y);

  uint8_t *stats = mb->neighbour_stats;
  stats[0] = stats[1] = 0;
  for (uint8_t cls : {c->class_left, c->class_top, c->class_topleft, c->class_topright}) {
    // Only Intra 16x16 neighbours are counted here, and stats[2] is left untouched.
    stats[0] += cls == kMbI16x16;
    stats[1] += cls == kMbPSkip;
  }
  c->transform_8x8 = 0;
  stats[3] = 0;
  // The inter setup runs only when enough neighbours are P skip, and only then is stats[3] set.
  if (stats[1] > skip_threshold(mb)) {
    inter_mb_setup(mb->inter, mb->mb_x, mb->mb_y, mb->qp, mb->chroma_qp);
    stats[3] = 1;
  }
}

}  // namespace

// The order matters. Position sets mb_index and the pixel offsets used by the source copy, and the
// QP state supplies the qp and chroma_qp used by the rate-distortion settings and the inter setup.
void mb_load(EncMb *mb, int mb_x, int mb_y, int qp, const LineBuffer *lb) {
  if (mb->tools->FastPath8x8) {
    mb_load_ext(mb, mb_x, mb_y, qp, lb);
    return;
  }
  load_position(mb, mb_x, mb_y);
  load_source(mb);
  const int requested = load_qp_state(mb, qp);
  load_rd_settings(mb, requested);
  load_neighbours_full(mb, lb);
}

void mb_load_ext(EncMb *mb, int mb_x, int mb_y, int qp, const LineBuffer *lb) {
  load_position(mb, mb_x, mb_y);
  load_source(mb);
  load_qp_state(mb, qp);
  // The decision switches come straight from the tools. The QP switch, the trellis lambdas and the
  // chroma weight are not loaded on this path.
  mb->simple_rdo = mb->tools->SimpleRdo;
  mb->no_bits_rdo = mb->tools->NoBitsRdo;
  MbCache *c = mb->cache;
  // The fast loaders OR into the masks and write only some count cells, so both are cleared first.
  c->nz_mask[0] = c->nz_mask[1] = c->nz_mask[2] = 0;
  c->transform_8x8_ctx = 0;
  std::memset(c->nz_count_cache, 0, sizeof c->nz_count_cache);
  c->cbp_bits_top = kCbpAbsent;
  if (mb->slice_type == kSliceI)
    load_neighbours_fast_intra(mb, lb);
  else
    load_neighbours_fast_inter(mb, lb);
}

}  // namespace oriel_ns
