// Sub-pel refinement on the four luma planes of a reference: a half-pel
// step measures the four half-sample neighbours from two fetches, then
// quarter-sample steps, or, when the half-pel step found nothing, the three
// quarter points of the most promising quadrant.
#include "me_subpel.h"

#include <algorithm>

#include "common/dsp.h"
#include "frame.h"
#include "me_packed_min.h"
#include "me_patterns.h"
#include "me_qpel.h"
#include "tool_config.h"

namespace oriel_ns {
namespace {

constexpr int kExtStride = 32;

// A w x h rectangle of 4x4 blocks in a raster grid `row` blocks wide: its
// bits at the grid's origin and the sum of its values, the sizes fixed so
// that a known measure is summed without a loop.
constexpr uint32_t grid_bits(int w, int h, int row) {
  uint32_t bits = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) bits |= 1u << (y * row + x);
  return bits;
}
template <int W, int H>
int grid_sum(const uint16_t *values, int stride) {
  int sum = 0;
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) sum += values[y * stride + x];
  return sum;
}
using GridSumFn = int (*)(const uint16_t *, int);

// A partition's 4x4 blocks in the luma grid (four wide) and in each chroma
// plane's (two wide; none below 8x8).
struct GridShape {
  uint32_t luma_bits, chroma_bits;
  GridSumFn luma_sum, chroma_sum;
};
template <int W4, int H4>
constexpr GridShape grid_shape() {
  constexpr bool chroma = W4 >= 2 && H4 >= 2;
  return {grid_bits(W4, H4, 4), chroma ? grid_bits(W4 / 2, H4 / 2, 2) : 0u, grid_sum<W4, H4>,
          chroma ? grid_sum<W4 / 2, H4 / 2> : grid_sum<0, 0>};
}
// By size index.
constexpr GridShape kGridShapes[7] = {grid_shape<4, 4>(), grid_shape<4, 2>(), grid_shape<2, 4>(), grid_shape<2, 2>(),
                                      grid_shape<2, 1>(), grid_shape<1, 2>(), grid_shape<1, 1>()};

// What the quarter-sample steps measure; SATD measures are kept in the
// macroblock's memo.
enum class Measure { kSad, kSatd };

struct Refiner {
  EncInter *ctx;
  MeBlock *blk;
  const DspFunctions &dsp = g_dsp;
  // The partition's place in the macroblock's 4x4 grids (luma 4 x 4,
  // chroma 2 x 2 per plane) and its bits there.
  int x4 = 0, y4 = 0;
  uint32_t luma_mask = 0, chroma_mask = 0;  // chroma_mask: the Cb plane's, as if at bit 0
  const GridShape *grid = nullptr;
  SubpelMemo::Entry *memo_slots = nullptr;   // this reference's
  uint64_t memo_stamp = 0;                   // the macroblock's stamp, shifted into place

  Refiner(EncInter *c, MeBlock *b, Measure measure) : ctx(c), blk(b) {
    if (measure != Measure::kSatd) return;
    x4 = b->x4;
    y4 = b->y4;
    grid = &kGridShapes[b->k];
    luma_mask = grid->luma_bits << (4 * y4 + x4);
    chroma_mask = grid->chroma_bits << (2 * (y4 / 2) + x4 / 2);
    memo_slots = c->subpel_memo.entries[b->ref];
    memo_stamp = uint64_t{c->subpel_memo.stamp} << 32;
  }

  int vec_cost(MotionVector v) const { return blk->cost_x[v.x] + blk->cost_y[v.y]; }
  bool strictly_inside(MotionVector v) const {
    return v.x > ctx->mv_min_me.x && v.x < ctx->mv_max_me.x && v.y > ctx->mv_min_me.y && v.y < ctx->mv_max_me.y;
  }
  bool with_chroma() const { return ctx->cfg->ChromaMe == 0 && blk->k <= PIXEL_8x8; }

  // The macroblock's record of v on this reference, claimed for v.
  SubpelMemo::Entry &memo(MotionVector v) const {
    SubpelMemo::Entry &e = memo_slots[(v.x & 7) | (v.y & 3) << 3];
    const uint64_t key = memo_stamp | v.word();
    if (e.key != key) {
      e.key = key;
      e.known = 0;
    }
    return e;
  }

  int luma_satd(SubpelMemo::Entry &e, MotionVector v) const {
    uint16_t *out = e.values + 4 * y4 + x4;
    if ((e.known & luma_mask) == luma_mask) return grid->luma_sum(out, 4);
    const QpelSources s = qpel_sources(blk->ref_planes, ctx->luma_stride, v);
    e.known |= luma_mask;
    // The average is measured as it is formed, never stored.
    if (s.average) return dsp.satd_avg_grid[blk->k](blk->fenc, s.first, s.second, ctx->luma_stride, out, 4);
    return dsp.satd_grid[blk->k](blk->fenc, 16, s.first, ctx->luma_stride, out, 4);
  }

  int chroma_plane_cost(SubpelMemo::Entry &e, MotionVector v, int c) const {
    const uint32_t mask = chroma_mask << (16 + 4 * c);
    uint16_t *out = e.values + 16 + 4 * c + 2 * (y4 / 2) + x4 / 2;
    if ((e.known & mask) == mask) return grid->chroma_sum(out, 2);
    alignas(64) uint8_t buf[8 * 8];
    const int frac = ((v.y & 7) << 3) | (v.x & 7);
    dsp.mc_chroma[blk->k](buf, 8, blk->ref_chroma[c] + (v.y >> 3) * ctx->chroma_stride + (v.x >> 3),
                          ctx->chroma_stride, frac);
    e.known |= mask;
    return dsp.me_cmp_grid[blk->k + 3](c ? blk->fenc_cr : blk->fenc_cb, 8, buf, 8, out, 2);
  }
  // SATD plus the vector's rate; chroma is added while the total stays below
  // limit (kCostMax adds it in full).
  int satd_cost(MotionVector v, bool chroma, int limit) const {
    SubpelMemo::Entry &e = memo(v);
    int cost = luma_satd(e, v) + vec_cost(v);
    for (int c = 0; chroma && c < 2 && cost < limit; c++) cost += chroma_plane_cost(e, v, c);
    return cost;
  }

  // The four half-sample neighbours; returns whether the vector moved and
  // leaves their costs as up, down, left, right.
  bool halfpel_step(int costs[4]) const {
    alignas(64) uint8_t tall[kExtStride * 17], wide[kExtStride * 16];
    const MotionVector v = blk->mv;
    int stride = kExtStride, wide_stride = kExtStride;
    const int w = kBlockWidth[blk->k];
    const uint8_t *t =
        qpel_ref_get_ext(&stride, tall, blk->ref_planes, ctx->luma_stride, mv_add(v, MotionVector(0, -2)), w, blk->k);
    const uint8_t *l = qpel_ref_get_ext(&wide_stride, wide, blk->ref_planes, ctx->luma_stride,
                                        mv_add(v, MotionVector(-2, 0)), w + 4, blk->k);
    int32_t sads[4];
    dsp.sad_x4[blk->k](blk->fenc, t, t + stride, l, l + 1, stride, sads);
    PackedMin best(blk->cost, 0);  // code 0 stays, i + 1 moves by kHalfDiamond[i]
    for (int i = 0; i < 4; i++) {
      costs[i] = sads[i] + vec_cost(mv_add(v, kHalfDiamond[i]));
      best.offer(costs[i], i + 1);
    }
    if (best.code() == 0) return false;
    blk->mv = mv_add(v, kHalfDiamond[best.code() - 1]);
    blk->cost = best.cost();
    return true;
  }

  // Up to `steps` steps over the four quarter-sample neighbours measured by
  // SATD, never straight back.
  void quarter_satd_steps(int steps, bool chroma) const {
    int last = -1;
    for (int n = 0; n < steps && strictly_inside(blk->mv); n++) {
      const MotionVector centre = blk->mv;
      bool moved = false;
      for (int i = 0; i < 4; i++) {
        if (last >= 0 && i == (last ^ 1)) continue;
        const MotionVector p = mv_add(centre, kDiamond[i]);
        const int c = satd_cost(p, chroma, blk->cost);
        if (c < blk->cost) {
          blk->cost = c;
          blk->mv = p;
          last = i;
          moved = true;
        }
      }
      if (!moved) break;
    }
  }

  // The same neighbours by SAD, all four in one call.
  void quarter_sad_steps(int steps) const {
    for (int n = 0; n < steps && strictly_inside(blk->mv); n++) {
      alignas(64) uint8_t bufs[4][16 * 16];
      const MotionVector v = blk->mv;
      for (int i = 0; i < 4; i++)
        qpel_ref_copy(bufs[i], blk->ref_planes, ctx->luma_stride, mv_add(v, kDiamond[i]), blk->k);
      int32_t sads[4];
      dsp.sad_x4[blk->k](blk->fenc, bufs[0], bufs[1], bufs[2], bufs[3], 16, sads);
      PackedMin best(blk->cost, 0);  // code 0 stays, i + 1 moves by kDiamond[i]
      for (int i = 0; i < 4; i++) best.offer(sads[i] + vec_cost(mv_add(v, kDiamond[i])), i + 1);
      if (best.code() == 0) break;
      blk->mv = mv_add(v, kDiamond[best.code() - 1]);
      blk->cost = best.cost();
    }
  }

  // When the half-pel step stayed (costs up, down, left, right): the
  // quadrant with the cheapest pair of half-pel neighbours, its three
  // quarter points with the corner last.
  static const MotionVector *quadrant_points(const int costs[4]) {
    enum { kUp, kDown, kLeft, kRight };
    static constexpr MotionVector kPoints[4][3] = {{{0, -1}, {-1, 0}, {-1, -1}},
                                                   {{0, 1}, {-1, 0}, {-1, 1}},
                                                   {{0, 1}, {1, 0}, {1, 1}},
                                                   {{0, -1}, {1, 0}, {1, -1}}};
    const int sums[4] = {costs[kUp] + costs[kLeft], costs[kLeft] + costs[kDown], costs[kRight] + costs[kDown],
                         costs[kRight] + costs[kUp]};
    PackedMin quadrant;
    for (int q = 0; q < 4; q++) quadrant.offer(sums[q], q);
    return kPoints[quadrant.code()];
  }

  // The quadrant's points by SAD, all three in one call.
  void quadrant_sad(const int costs[4]) const {
    const MotionVector *points = quadrant_points(costs);
    const MotionVector v = blk->mv;
    alignas(64) uint8_t bufs[3][16 * 16];
    for (int i = 0; i < 3; i++)
      qpel_ref_copy(bufs[i], blk->ref_planes, ctx->luma_stride, mv_add(v, points[i]), blk->k);
    int32_t sads[3];
    dsp.sad_x3[blk->k](blk->fenc, bufs[0], bufs[1], bufs[2], 16, sads);
    PackedMin best;
    for (int i = 0; i < 3; i++) best.offer(sads[i] + vec_cost(mv_add(v, points[i])), i);
    if (best.cost() < blk->cost) {
      blk->cost = best.cost();
      blk->mv = mv_add(v, points[best.code()]);
    }
  }

  // By SATD, one after another; skip_corner leaves the corner out.
  void quadrant_satd(const int costs[4], bool chroma, bool skip_corner) const {
    const MotionVector *points = quadrant_points(costs);
    const MotionVector v = blk->mv;
    for (int i = 0; i < (skip_corner ? 2 : 3); i++) {
      const MotionVector p = mv_add(v, points[i]);
      const int c = satd_cost(p, chroma, blk->cost);
      if (c < blk->cost) {
        blk->cost = c;
        blk->mv = p;
      }
    }
  }

  void set_mv_cost() const { blk->mv_cost = vec_cost(blk->mv); }
};

// The fast refinement, measured by M after its half-pel step: quarter-pel
// steps when that step moved, else the quadrant test.
template <Measure M>
void refine_fast(EncInter *ctx, MeBlock *blk) {
  const EncToolConfig *cfg = ctx->cfg;
  const Refiner r(ctx, blk, M);
  if ((cfg->ScreenStaticMode && ctx->input_frame->static_content) || !blk->hpel) {
    r.set_mv_cost();
    return;
  }
  const bool chroma = r.with_chroma();
  int costs[4];
  const bool moved = r.halfpel_step(costs);
  // The half-pel step measures by SAD; SATD takes over from its result.
  if constexpr (M == Measure::kSatd) blk->cost = r.satd_cost(blk->mv, chroma, kCostMax);
  if (ctx->multi_ref_check) {
    if (blk->cost > ctx->ref_search_min) {
      r.set_mv_cost();
      return;
    }
    ctx->ref_search_min = std::min(ctx->ref_search_min, blk->cost);
  }
  if constexpr (M == Measure::kSad) {
    if (moved)
      r.quarter_sad_steps(std::max(cfg->QpelRound, 0));
    else
      r.quadrant_sad(costs);
  } else {
    if (moved)
      r.quarter_satd_steps(std::max(cfg->QpelRound, 0), chroma);
    else
      r.quadrant_satd(costs, chroma, cfg->SkipQpelCorner != 0);
  }
  r.set_mv_cost();
}

}  // namespace

void subpel_refine_full(EncInter *ctx, MeBlock *blk) {
  const Refiner r(ctx, blk, Measure::kSatd);
  int costs[4];
  if (r.halfpel_step(costs)) r.halfpel_step(costs);
  const bool chroma = blk->k <= PIXEL_8x8;
  blk->cost = r.satd_cost(blk->mv, chroma, kCostMax);
  r.quarter_satd_steps(2, chroma);
  r.set_mv_cost();
}

void subpel_refine_fast(EncInter *ctx, MeBlock *blk) {
  if (ctx->cfg->SADQpel)
    refine_fast<Measure::kSad>(ctx, blk);
  else
    refine_fast<Measure::kSatd>(ctx, blk);
}

void subpel_refine_sad(EncInter *ctx, MeBlock *blk) {
  if (!blk->hpel) return;
  const Refiner r(ctx, blk, Measure::kSad);
  int costs[4];
  if (r.halfpel_step(costs))
    r.quarter_sad_steps(2);
  else
    r.quadrant_sad(costs);
}

}  // namespace oriel_ns
