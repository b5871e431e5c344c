// Integer motion search. Costs are SAD plus the vector's rate; among points
// of equal cost the first offered wins.
#include "me_search.h"

#include <algorithm>
#include <cstdlib>

#include "common/dsp.h"
#include "frame.h"
#include "me_cross.h"
#include "me_hexagon.h"
#include "me_packed_min.h"
#include "me_patterns.h"
#include "me_qpel.h"
#include "me_subpel.h"
#include "tool_config.h"

namespace oriel_ns {
namespace {

// Indexed by block size k. k 0 keeps the cost thresholds below, and k 6 divides them by 16, e.g.
// 2000 >> 4 = 125.
constexpr int kSizeShift[7] = {0, 1, 1, 2, 3, 3, 4};
// One multi-hexagon ring at scale 1; ring i multiplies each offset by i. Its index is the
// PackedMin code, so on ties the earlier entry wins.
constexpr MotionVector kMultiHex[16] = {{0, -4}, {0, 4},  {-2, -3}, {2, -3}, {-4, -2}, {4, -2}, {-4, -1}, {4, -1},
                                        {-4, 0}, {4, 0},  {-4, 1},  {4, 1},  {-4, 2},  {4, 2},  {-2, 3},  {2, 3}};
constexpr uint8_t kRangeMultiplier[4][4] = {{3, 3, 4, 4}, {3, 4, 4, 4}, {4, 4, 4, 5}, {4, 4, 5, 6}};

MotionVector scale(MotionVector a, int s) { return MotionVector(a.x * s, a.y * s); }
// Quarter to full samples, rounded to nearest with halves upward. Examples: 6 gives 2 and -6 gives
// -1.
MotionVector round_fpel(MotionVector v) { return MotionVector((v.x + 2) >> 2, (v.y + 2) >> 2); }
// True only when both components are zero.
bool zero(MotionVector v) { return v.word() == 0; }
// A limit in MotionVector's packed form, as the clamp kernels take it.
uint32_t pack(MvLimit l) { return MotionVector(l.x, l.y).word(); }
int clamp_component(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

// Everything a search over full-pel points needs, with the record's fixed
// fields copied out so that they stay in registers.
struct Searcher : WholePelPoints {
  // The cost, vector, planes and size come from blk.
  EncInter *ctx;
  MeBlock *blk;
  // The 16x16 kernel with two rows per load, otherwise the size's generic SAD.
  PixelCmpFn sad;
  SadAvgFn sad_avg;

  // The block's pixels lie at stride 16, which the 16x16 kernel that takes
  // two of its rows in one load relies on.
  Searcher(EncInter *c, MeBlock *b)
      : WholePelPoints{b->fenc,    b->ref_planes[0],     c->luma_stride,       b->cost_x,
                       b->cost_y, g_dsp.sad_x3[b->k], g_dsp.sad_x4[b->k]},
        ctx(c),
        blk(b),
        sad(b->k == PIXEL_16x16 ? g_dsp.sad_16x16_fenc : g_dsp.sad[b->k]),
        sad_avg(g_dsp.sad_avg[b->k]) {}

  // A full-pel vector; the cost rows are in quarter samples, hence the 4.
  int vec_cost(MotionVector fpel) const { return cost_x[4 * fpel.x] + cost_y[4 * fpel.y]; }
  // SAD of the block against the reference at full-pel vector fpel, plus the vector's rate.
  int cost(MotionVector fpel) const { return sad(fenc, 16, at(fpel), stride) + vec_cost(fpel); }
  // A quarter-pel vector: SAD at its own position plus its rate.
  int qpel_cost(MotionVector v) const {
    // One plane, or two to average, depending on v's phase.
    const QpelSources q = qpel_sources(blk->ref_planes, stride, v);
    const int d = q.average ? sad_avg(fenc, 16, q.first, stride, q.second, stride) : sad(fenc, 16, q.first, stride);
    // The cost rows are indexed directly, because v is already in quarter samples.
    return d + cost_x[v.x] + cost_y[v.y];
  }
  // The window bounds are inclusive; the walks only continue from points that pass this test.
  bool inside(MotionVector v) const {
    return v.x >= ctx->mv_min_fpel.x && v.x <= ctx->mv_max_fpel.x && v.y >= ctx->mv_min_fpel.y &&
           v.y <= ctx->mv_max_fpel.y;
  }
  // Replaces the best point when strictly cheaper.
  void offer(MotionVector v, int c) const {
    // Strict, so a tie keeps the earlier point.
    if (c < blk->cost) {
      blk->cost = c;
      blk->mv = v;
    }
  }
  // The cheapest of the four points replaces the best when strictly cheaper.
  void offer_costs(MotionVector c, const MotionVector d[4], const int32_t costs[4]) const {
    // Starts empty, so the lowest cost wins, and the lowest index on ties.
    PackedMin best;
    for (int i = 0; i < 4; i++) best.offer(costs[i], i);
    offer(mv_add(c, d[best.code()]), best.cost());
  }
  void offer_x4(MotionVector c, const MotionVector d[4]) const {
    int32_t costs[4];
    x4(c, d, costs);
    offer_costs(c, d, costs);
  }
};

// The per-picture threshold behind the cross and sub-pel tests.
int cross_skip_threshold(const EncInter *ctx) { return ctx->input_frame->cross_skip_thresh; }

// Clears skip_subpel, then sets it when the last four costs around the final point lie close to
// their mean, a flat neighbourhood. Example: 100, 104, 96 and 100 give a mean of 100 and a
// deviation of 8. For 16x16 that is compared with SkipHpelThresh times 16 blocks of 4x4.
void subpel_skip_test(EncInter *ctx, const MeBlock *blk, const int32_t c[4], bool moved) {
  const EncToolConfig *cfg = ctx->cfg;
  ctx->skip_subpel = false;
  // No test when it is disabled, when the final step moved, or when sub-pel is deferred.
  if (cfg->SkipHpelThresh == 0 || moved || ctx->defer_subpel) return;
  const int g = (c[0] + c[1] + c[2] + c[3]) >> 2;
  const int dev = std::abs(c[0] - g) + std::abs(c[1] - g) + std::abs(c[2] - g) + std::abs(c[3] - g);
  const int blocks = (kBlockWidth[blk->k] / 4) * (kBlockHeight[blk->k] / 4);
  ctx->skip_subpel = dev < cfg->SkipHpelThresh * blocks ||
                     (cfg->OptThresh8x4MadCheck && 3 * blk->cost < ((g + blk->cost) >> 1));
}

// Moves by the cheapest diamond point until the centre wins, steps moves are made, or the point
// leaves the window. costs keeps the last ring scored for the skip test.
void me_diamond(const Searcher &s, int steps) {
  MeBlock *blk = s.blk;
  MotionVector b = blk->mv;
  // Reset after each move so that code 0 means staying.
  PackedMin best(blk->cost, 0);  // code 0 stays, i + 1 moves by kDiamond[i]
  int32_t costs[4];
  bool moved = false;
  for (int done = 0;;) {
    s.x4(b, kDiamond, costs);
    for (int i = 0; i < 4; i++) best.offer(costs[i], i + 1);
    moved = best.code() != 0;
    if (!moved) break;
    b = mv_add(b, kDiamond[best.code() - 1]);
    best = PackedMin(best.cost(), 0);
    // Checked after the move, so the last move may land outside the window.
    if (++done == steps || !s.inside(b)) break;
  }
  blk->mv = b;
  blk->cost = best.cost();
  subpel_skip_test(s.ctx, blk, costs, moved);
}

// The walk updates blk->mv itself; its last square ring feeds the skip test.
void me_hexagon(const Searcher &s, int range) {
  MeBlock *blk = s.blk;
  const HexagonEnd end = me_hexagon_walk(s, blk->mv, blk->cost, range);
  blk->cost = end.cost;
  subpel_skip_test(s.ctx, blk, end.last_costs, end.square_moved);
}

// Pairs of points on a horizontal and a vertical line through o, every
// second sample from `start`. Along a line only one vector component
// changes: its cost row walks with the pixels, the other component's cost
// is fixed.
void cross(const Searcher &s, MotionVector o, int start, int xr, int yr) {
  // The point is taken once at o and pointer steps walk the line.
  const EncInter *ctx = s.ctx;
  MeBlock *blk = s.blk;
  const uint8_t *centre = s.at(o);
  for (int axis = 0; axis < 2; axis++) {
    const bool vertical = axis == 1;
    const int range = vertical ? yr : xr;
    const int lo = vertical ? ctx->mv_min_fpel.y : ctx->mv_min_fpel.x;
    const int hi = vertical ? ctx->mv_max_fpel.y : ctx->mv_max_fpel.x;
    const int at = vertical ? o.y : o.x;
    const ptrdiff_t step = vertical ? s.stride : 1;
    // The cost row at o's component; offset d reads entry 4 * d.
    const uint16_t *line_cost = vertical ? s.cost_y + 4 * o.y : s.cost_x + 4 * o.x;
    // The rate of the component that does not change along this line.
    const int fixed_cost = vertical ? s.cost_x[4 * o.x] : s.cost_y[4 * o.y];
    auto take = [&](int i, int c) {
      if (c < blk->cost) {
        blk->cost = c;
        blk->mv = vertical ? MotionVector(o.x, o.y + i) : MotionVector(o.x + i, o.y);
      }
    };
    int i = start;
    // The four-wide kernel is used only when the whole range fits the window on both sides.
    if (range <= std::min(hi - at, at - lo)) {
      // Each pass covers i and i + 2 on both sides. Example: start 3 and range 16 cover 3/5, 7/9
      // and 11/13, and 15 is left for the pair loop.
      for (; i < range - 2; i += 4) {
        const int d[4] = {i, -i, i + 2, -i - 2};
        int32_t sads[4];
        s.sad_x4(s.fenc, centre + d[0] * step, centre + d[1] * step, centre + d[2] * step, centre + d[3] * step,
                 s.stride, sads);
        PackedMin best;
        // On equal costs the lower n wins.
        for (int n = 0; n < 4; n++) best.offer(sads[n] + line_cost[4 * d[n]], n);
        take(d[best.code()], best.cost() + fixed_cost);
      }
    }
    // Each side is bounds-checked on its own.
    for (; i < range; i += 2) {
      if (at + i <= hi) take(i, s.sad(s.fenc, 16, centre + i * step, s.stride) + line_cost[4 * i] + fixed_cost);
      if (at - i >= lo) take(-i, s.sad(s.fenc, 16, centre - i * step, s.stride) + line_cost[-4 * i] + fixed_cost);
    }
  }
}

// Scores only the four neighbours, not p itself.
void diamond_around(const Searcher &s, MotionVector p) { s.offer_x4(p, kDiamond); }

// mvd measures how far the candidates disagree with the predictor and with each other. The cost
// and mvd buckets select a multiplier for r.
int adapted_range(const MeBlock *blk, int r, const MotionVector *cands, int count) {
  const int sh = kSizeShift[blk->k];
  auto distance = [](MotionVector a, MotionVector b) { return std::abs(a.x - b.x) + std::abs(a.y - b.y); };
  int denom, mvd;
  if (count == 1) {
    denom = 1;
    // A single candidate at k 0 uses a fixed 25, which falls in mvd_ctx 2.
    mvd = blk->k == 0 ? 25 : distance(blk->pred, cands[0]);
  } else {
    denom = count - 1;
    mvd = 0;
    if (blk->k != 0) {
      mvd = distance(blk->pred, cands[0]);
      denom = count;
    }
    mvd += mv_list_spread(cands, count);
  }
  const int c = blk->cost;
  // Example: at k 0 a cost of 1500 is sad_ctx 1. With mvd_ctx 2 the multiplier is
  // kRangeMultiplier[2][1] = 4, so r is unchanged.
  const int sad_ctx = c < (1000 >> sh) ? 0 : c < (2000 >> sh) ? 1 : c < (4000 >> sh) ? 2 : 3;
  const int mvd_ctx = mvd < 10 * denom ? 0 : mvd < 20 * denom ? 1 : mvd < 40 * denom ? 2 : 3;
  // Truncated to 16 bits.
  return int16_t((kRangeMultiplier[mvd_ctx][sad_ctx] * r) >> 2);
}

// Runs diamonds at the predictor and zero, a ring and inner cross for cheap blocks, the full
// cross, then multi-hexagon rings, and finally a hexagon walk.
void me_umh(const Searcher &s, MotionVector pmv, const MotionVector *cands, int count) {
  MeBlock *blk = s.blk;
  const EncInter *ctx = s.ctx;
  const int sh = kSizeShift[blk->k];
  int r = ctx->cfg->MeRange;
  const int c0 = blk->cost;

  diamond_around(s, pmv);
  if (!zero(pmv)) diamond_around(s, MotionVector(0, 0));
  // PIXEL_4x4 goes straight to the hexagon.
  if (blk->k == PIXEL_4x4) {
    me_hexagon(s, r);
    return;
  }
  // The cost after the predictor and zero diamonds.
  const int c2 = blk->cost;
  if (!zero(blk->mv) && blk->mv != pmv) diamond_around(s, blk->mv);
  // Offsets from 3 when the last diamond gained nothing, otherwise from 1.
  int cross_start = blk->cost == c2 ? 3 : 1;
  const MotionVector o = blk->mv;

  // A block that is still cheap and unmoved first scores points at distance 2 around o.
  if (blk->cost == c2 && blk->cost < (2000 >> sh)) {
    const MotionVector ring1[4] = {{0, -2}, {-1, -1}, {1, -1}, {-2, 0}}, ring2[4] = {{2, 0}, {-1, 1}, {1, 1}, {0, 2}};
    s.offer_x4(o, ring1);
    s.offer_x4(o, ring2);
    // Stops when the cost never fell below the start cost c0 and is very low.
    if (blk->cost == c0 && blk->cost < (500 >> sh)) return;
    if (blk->cost == c2) {
      // An odd half range. Example: 16 gives 9.
      const int r2 = (r >> 1) | 1;
      cross(s, o, 3, r2, r2);
      const MotionVector knight1[4] = {{-1, -2}, {1, -2}, {-2, -1}, {2, -1}};
      const MotionVector knight2[4] = {{-2, 1}, {2, 1}, {-1, 2}, {1, 2}};
      s.offer_x4(o, knight1);
      s.offer_x4(o, knight2);
      // Stops if nothing improved; otherwise the full cross starts past the inner one.
      if (blk->cost == c2) return;
      cross_start = r2 + 2;
    }
  }

  if (count > 0) r = adapted_range(blk, r, cands, count);
  // The vertical range is half the horizontal.
  cross(s, o, cross_start, r, r >> 1);
  const MotionVector corners[4] = {{-2, -2}, {-2, 2}, {2, -2}, {2, 2}};
  s.offer_x4(o, corners);

  // The rings are centred after the cross and corners.
  const MotionVector c = blk->mv;
  for (int i = 1; i <= r >> 2; i++) {
    const int room = std::min({c.x - ctx->mv_min_fpel.x, ctx->mv_max_fpel.x - c.x, c.y - ctx->mv_min_fpel.y,
                               ctx->mv_max_fpel.y - c.y});
    // Ring i reaches 4i samples, so near the window's edge each point is checked and scored alone.
    if (4 * i > room) {
      for (const MotionVector &h : kMultiHex) {
        const MotionVector p = mv_add(c, scale(h, i));
        if (s.inside(p)) s.offer(p, s.cost(p));
      }
      continue;
    }
    PackedMin best;  // code n: kMultiHex[n]
    for (int j = 0; j < 16; j += 4) {
      const MotionVector d[4] = {scale(kMultiHex[j], i), scale(kMultiHex[j + 1], i), scale(kMultiHex[j + 2], i),
                                 scale(kMultiHex[j + 3], i)};
      int32_t costs[4];
      s.x4(c, d, costs);
      for (int n = 0; n < 4; n++) best.offer(costs[n], j + n);
    }
    // One offer for the whole ring.
    s.offer(mv_add(c, scale(kMultiHex[best.code()], i)), best.cost());
  }
  // The walk runs only from inside the window.
  if (s.inside(blk->mv)) me_hexagon(s, r);
}

struct StartResult {
  MotionVector pmv;     // full-pel predictor for the multi-hexagon search
  MotionVector winner;  // quarter-pel winner of the ranking
  int cost;             // its cost; kCostMax when nothing is remembered
};

// Ranks the candidates against the predictor: entry 0 is the predictor, the
// others follow in list order; the cheapest wins, the first on ties.
int rank(const Searcher &s, const MotionVector *list, int n, int first_cost, bool quarter, int *winner) {
  // The predictor takes code 0 with first_cost.
  PackedMin best(first_cost, 0);
  for (int i = 1; i <= n; i++) {
    // A copy of the entry before (neighbours often share a vector) costs
    // the same and loses the tie; a wider look costs more than it saves.
    if (zero(list[i]) || list[i] == list[i - 1]) continue;
    // Quarter-pel candidates are scored at their own phase.
    const int c = quarter ? s.qpel_cost(list[i]) : s.cost(list[i]);
    best.offer(c, i);
  }
  *winner = best.code();
  return best.cost();
}

// The start vector: the clamped predictor or a better candidate, and the
// zero vector. With half-pel planes the candidates compete at their own
// quarter-pel positions, otherwise rounded to full samples.
StartResult start_vector(const Searcher &s, const MotionVector *cands, int count) {
  EncInter *ctx = s.ctx;
  MeBlock *blk = s.blk;
  const DspFunctions &dsp = g_dsp;
  // The clamp kernels read and write whole groups of four vectors.
  MotionVector list[1 + 16];
  // Zeroed, because the clamp kernels read whole groups of four.
  MotionVector padded[16] = {};
  // At most 15 candidates, so the list with the predictor holds at most 16; a negative count
  // copies none.
  const int n_in = std::min(count, 15);
  std::copy(cands, cands + std::max(n_in, 0), padded);
  if (blk->hpel) {
    // The quarter-pel predictor is clamped to four times the full-pel window.
    const MotionVector d(clamp_component(blk->pred.x, 4 * ctx->mv_min_fpel.x, 4 * ctx->mv_max_fpel.x),
                         clamp_component(blk->pred.y, 4 * ctx->mv_min_fpel.y, 4 * ctx->mv_max_fpel.y));
    const int c0 = s.qpel_cost(d);
    int n = 0;
    if (n_in >= 1)
      n = dsp.mv_list_clamp(reinterpret_cast<int32_t *>(list + 1), reinterpret_cast<const int32_t *>(padded), n_in,
                            pack(ctx->mv_min_fpel), pack(ctx->mv_max_fpel), d.word());
    list[0] = d;
    int w = 0;
    // Without surviving candidates the predictor wins with c0.
    const int cb = n >= 1 ? rank(s, list, n, c0, true, &w) : c0;
    const MotionVector winner = list[w];
    blk->mv = round_fpel(winner);
    // A fractional winner is rescored at its full-pel rounding. An integer winner's quarter-pel
    // cost already equals its full-pel cost.
    blk->cost = (winner.x & 3) || (winner.y & 3) ? s.cost(blk->mv) : cb;
    // A zero predictor's cost c0 is already the zero vector's cost.
    if (zero(d)) {
      if (c0 < blk->cost) {
        blk->mv = MotionVector(0, 0);
        blk->cost = c0;
      }
    } else if (!zero(blk->mv)) {
      s.offer(MotionVector(0, 0), s.cost(MotionVector(0, 0)));
    }
    // The search continues from the rounded predictor; the quarter-pel winner and its cost are
    // kept for me_search's final comparison.
    return {round_fpel(d), winner, cb};
  }

  // Without half-pel planes the predictor is rounded first, then clamped in full samples.
  const MotionVector r = round_fpel(blk->pred);
  const MotionVector pmv(clamp_component(r.x, ctx->mv_min_fpel.x, ctx->mv_max_fpel.x),
                         clamp_component(r.y, ctx->mv_min_fpel.y, ctx->mv_max_fpel.y));
  blk->mv = pmv;
  blk->cost = s.cost(pmv);
  if (n_in >= 1) {
    // The candidates are rounded and clamped by one kernel.
    const int n = dsp.mv_list_round_clamp(reinterpret_cast<int32_t *>(list + 1),
                                          reinterpret_cast<const int32_t *>(padded), n_in, pack(ctx->mv_min_fpel),
                                          pack(ctx->mv_max_fpel), pmv.word());
    list[0] = pmv;
    if (n >= 1) {
      int w = 0;
      blk->cost = rank(s, list, n, blk->cost, false, &w);
      blk->mv = list[w];
    }
  }
  if (!zero(pmv)) s.offer(MotionVector(0, 0), s.cost(MotionVector(0, 0)));
  // kCostMax means me_search never takes the winner back.
  return {pmv, MotionVector(0, 0), kCostMax};
}

// The lookahead found the macroblock's inter cost above twice its intra cost.
bool lowres_inter_poor(const EncInter *ctx) {
  const LowresMbCosts &l = ctx->lowres;
  // False while the lookahead has no costs.
  return l.known && l.inter_cost > 2 * l.intra_cost;
}

void pattern_search(const Searcher &s, MotionVector pmv, const MotionVector *cands, int count) {
  const EncInter *ctx = s.ctx;
  MeBlock *blk = s.blk;
  const EncToolConfig *cfg = ctx->cfg;
  const int t = cross_skip_threshold(ctx);
  const bool inter_poor = lowres_inter_poor(ctx);
  // A zero start vector skips the pattern; 8x8 only does so with CheckSkipMe2.
  const bool skip_pattern = cfg->CheckSkipMe && zero(blk->mv) && (blk->k != PIXEL_8x8 || cfg->CheckSkipMe2);
  const bool ref_bias = cfg->MeSkipByRef && inter_poor;
  const int intra_nb = ctx->nb_stats[0];
  const int range = int16_t(cfg->MeRange);
  // Returning leaves the start vector as the result.
  if ((ref_bias && intra_nb > 3) || skip_pattern) return;
  if (cfg->MeMethod == 2) {
    me_umh(s, pmv, cands, count);
    return;
  }
  // MeMethod 3 always uses the diamond; the flags choose it for other methods under their cost and
  // size tests.
  const bool diamond = cfg->MeMethod == 3 || (cfg->DoDiaFlag && blk->cost <= 4 * t && blk->k != PIXEL_8x8) ||
                       (cfg->DoDiaFlag2 && (blk->k != PIXEL_8x8 || (blk->ref != 0 && blk->cost < cfg->DoDiaFlag2)));
  if (diamond) {
    const bool shorter = cfg->OptMeRange != 0 || (ref_bias && intra_nb > 1);
    // Example: range 16 with OptMeRange 1 gives 4; with OptMeRange 0 and ref_bias it gives 8.
    me_diamond(s, shorter ? range >> (cfg->OptMeRange + 1) : range);
  } else if (cfg->MeMethod == 1) {
    // Any other method without a diamond condition keeps the start vector.
    me_hexagon(s, ref_bias && intra_nb > 1 ? range >> 2 : range);
  }
}

// SATD (and chroma) cost of the vector, without refining it.
void remeasure(EncInter *ctx, MeBlock *blk) {
  const DspFunctions &dsp = g_dsp;
  alignas(64) uint8_t buf[16 * 16];
  int stride = 16;
  // pred may be a plane itself, and stride then follows it.
  const uint8_t *pred = qpel_ref_get(&stride, buf, blk->ref_planes, ctx->luma_stride, blk->mv, blk->k);
  int cost = dsp.satd[blk->k](blk->fenc, 16, pred, stride) + blk->cost_x[blk->mv.x] + blk->cost_y[blk->mv.y];
  // Chroma is added only when ChromaMe is 0 and k is at most PIXEL_8x8.
  if (ctx->cfg->ChromaMe == 0 && blk->k <= PIXEL_8x8) {
    const MotionVector v = blk->mv;
    // Eighth-sample chroma phase of the quarter-pel luma vector. Example: x 13 gives sample offset
    // 1 and phase 5.
    const int frac = ((v.y & 7) << 3) | (v.x & 7);
    const uint8_t *fenc[2] = {blk->fenc_cb, blk->fenc_cr};
    for (int c = 0; c < 2; c++) {
      alignas(64) uint8_t cbuf[8 * 8];
      dsp.mc_chroma[blk->k](cbuf, 8, blk->ref_chroma[c] + (v.y >> 3) * ctx->chroma_stride + (v.x >> 3),
                            ctx->chroma_stride, frac);
      cost += dsp.me_cmp[blk->k + 3](fenc[c], 8, cbuf, 8);
    }
  }
  // Replaces the SAD-based cost with the SATD cost.
  blk->cost = cost;
}

// The cross search, then what later searches of the macroblock learn from
// this one.
void cross_and_statistics(EncInter *ctx, MeBlock *blk, MotionVector start, int start_cost, bool allow_cross) {
  const EncToolConfig *cfg = ctx->cfg;
  // Kept to measure how far the cross moves.
  const MotionVector pattern = blk->mv;
  const int t = cross_skip_threshold(ctx);
  const bool local = cfg->CrossSkipLocalAll ||
                     (cfg->CrossSkipLocalNon16x16 && blk->k != PIXEL_16x16 && blk->cost > ctx->best16x16.cost);
  // A local threshold is 1.5 times t. Example: 200 gives 300.
  const int t2 = local ? t + (t >> 1) : t;
  const bool stop = me_cross_stop_test(ctx, blk);
  // The cross runs only when the caller allows it, no stop test held, and the cost is above a
  // nonzero t2.
  if (allow_cross && !stop && (t2 == 0 || blk->cost > t2)) {
    me_cross(ctx, blk, start, start_cost, t2);
    // The scans reach the picture's edges; the level's vector range and the
    // frame threads' rows bound what may be coded.
    blk->mv = MotionVector(clamp_component(blk->mv.x, ctx->mv_min_fpel.x, ctx->mv_max_fpel.x),
                           clamp_component(blk->mv.y, ctx->mv_min_fpel.y, ctx->mv_max_fpel.y));
  }

  // Absolute per-component move, read back by the stop tests and the range setup of later
  // searches.
  const MotionVector move(std::abs(blk->mv.x - pattern.x), std::abs(blk->mv.y - pattern.y));
  const int ref = blk->ref, b = ctx->cur_block8x8;
  if (blk->k == PIXEL_8x8 && cfg->CrossDeltaMV) {
    if (ref < kCrossStatRefs) ctx->mvd8x8_stat[ref][b] = move;
    // Clears block_textured when the cross left the vector and the block is flat or cheap.
    if (ctx->block_textured[b] && blk->mv == pattern &&
        ((cfg->SkipSub8x8MadThres && ctx->block_mad[b] <= cfg->SkipSub8x8MadThres) ||
         (cfg->SkipSub8x8CostScale && blk->cost <= t2 << cfg->SkipSub8x8CostScale)))
      ctx->block_textured[b] = false;
  }
  // Written for every size; CheckLatestMe reads it.
  ctx->last_search_mv = blk->mv;
  ctx->last_search_cost = blk->cost;
  if (blk->k != PIXEL_16x16) return;
  const int below = cfg->CrossSkip16x16Thres2, above = cfg->CrossSkip16x16Thres;
  // The first 16x16 sets it. Later ones raise it: with above = 50, costs 400 and then 300 give 450
  // and then 500.
  if (ctx->cross_thresh16 == kCostMax)
    ctx->cross_thresh16 = below ? blk->cost - below : blk->cost + above;
  else
    ctx->cross_thresh16 = below ? std::max(blk->cost - below, ctx->cross_thresh16)
                                : above + std::max(blk->cost, ctx->cross_thresh16);
  if (ref < kCrossStatRefs) {
    ctx->mvd16x16_stat[ref] = move;
    ctx->mv16x16_stat[ref] = blk->mv;
  }
  // Read by the SaveLHMvCand test of later searches.
  if (cfg->SaveLHMvCand && ref == 0) ctx->ref0_16x16_cost = blk->cost;
}

}  // namespace

// Runs the full-pel stages, converts to quarter samples, then refines sub-pel or remeasures,
// depending on the configuration.
void me_search(EncInter *ctx, MeBlock *blk, const MotionVector *cands, int count, bool allow_cross) {
  const EncToolConfig *cfg = ctx->cfg;
  const Searcher s(ctx, blk);
  // Any scored point replaces it.
  blk->cost = kCostMax;
  ctx->skip_subpel = false;
  const StartResult start = start_vector(s, cands, count);
  // The full-pel start before the pattern; the range setup compares against it.
  const MotionVector start_mv = blk->mv;
  const int start_cost = blk->cost;
  // Deferring makes subpel_skip_test return early and skips sub-pel here.
  ctx->defer_subpel = blk->k == PIXEL_16x16 && cfg->P16x16FastFMERef;
  pattern_search(s, start.pmv, cands, count);
  if (cfg->MeEarlyStop) cross_and_statistics(ctx, blk, start_mv, start_cost, allow_cross);

  // From here on the vector is in quarter samples.
  blk->mv = scale(blk->mv, 4);
  // The quarter-pel start winner replaces the result only when strictly cheaper.
  if (start.cost < blk->cost) {
    blk->mv = start.winner;
    blk->cost = start.cost;
  }

  const int t = cross_skip_threshold(ctx);
  const int k = blk->k;
  // Sub-pel positions exist only on a reference with half-pel planes.
  if (!cfg->NoFme && blk->hpel) {
    // Halves under PrecFastRdo or outside the cost band of FracSkip168, and 8x8 with Close8x8Fme
    // on a low inter_mb_mad, take no sub-pel search.
    const bool shape_skip = ((k == PIXEL_16x8 || k == PIXEL_8x16) &&
                             (cfg->PrecFastRdo || (cfg->FracSkip168 && (blk->cost > 4 * t || blk->cost < t)))) ||
                            (k == PIXEL_8x8 && cfg->Close8x8Fme && inter_mb_mad(ctx) < 40);
    if (shape_skip) {
      // With SADQpel the SAD cost stays.
      if (!cfg->SADQpel) remeasure(ctx, blk);
    } else {
      if ((cfg->HalfpelThreshScreen2 && ctx->multi_ref_check && ctx->ref_search_min < blk->cost) ||
          (cfg->Skiphme16x16Scale && k == PIXEL_16x16 && blk->cost <= t * cfg->Skiphme16x16Scale) ||
          (cfg->LittleBlockSkiphme && k > PIXEL_8x16 && blk->cost <= t))
        ctx->skip_subpel = true;
      if (!ctx->defer_subpel) {
        // Without FastQpel the full refinement runs whatever skip_subpel says.
        if (!cfg->FastQpel) {
          subpel_refine_full(ctx, blk);
          return;
        }
        if (!ctx->skip_subpel) {
          subpel_refine_fast(ctx, blk);
          return;
        }
        if (!cfg->SADQpel) remeasure(ctx, blk);
        // Keeps the lowest skipped cost seen across references.
        if (cfg->HalfpelThreshScreen && ctx->multi_ref_check && blk->cost < ctx->ref_search_min)
          ctx->ref_search_min = blk->cost;
      }
    }
  }
  // Reached only when no refinement ran; it is the rate of the final quarter-pel vector.
  blk->mv_cost = blk->cost_x[blk->mv.x] + blk->cost_y[blk->mv.y];
}

// The start vector and one diamond step, with no cross or sub-pel stage; me_diamond still sets
// skip_subpel.
void me_search_quick(EncInter *ctx, MeBlock *blk, const MotionVector *cands, int count) {
  const EncToolConfig *cfg = ctx->cfg;
  const Searcher s(ctx, blk);
  blk->cost = kCostMax;
  const StartResult start = start_vector(s, cands, count);
  if (!(cfg->CheckSkipMe && zero(blk->mv)) && !(cfg->MeSkipByRef && ctx->nb_stats[0] >= 4 && lowres_inter_poor(ctx)))
    me_diamond(s, 1);
  // The quarter-pel start winner replaces the result when strictly cheaper.
  blk->mv = scale(blk->mv, 4);
  if (start.cost < blk->cost) {
    blk->mv = start.winner;
    blk->cost = start.cost;
  }
}

}  // namespace oriel_ns
