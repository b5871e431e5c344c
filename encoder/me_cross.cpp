// Positions of the scans are absolute samples: the macroblock's corner plus
// the vector, also for partitions. The scans measure four positions per
// call (eight or 32 per call on the rows of 8x8 blocks) and stop at the
// first group that reaches t2.
#include "me_cross.h"

#include <algorithm>
#include <cstdlib>

#include "common/dsp.h"
#include "frame.h"
#include "geometry.h"
#include "lowres.h"
#include "me_search.h"
#include "tool_config.h"

namespace oriel_ns {
namespace {

// Starting value of a scan's best cost. Any measured position cheaper than it becomes the first
// best. A scan that measures nothing leaves it here, so the `line.m < blk->cost` tests in me_cross
// do not update the block.
constexpr int kScanStart = 0x0fffffff;

// City-block length of a vector. CheckLatestMe compares it against the distance between this
// search's vector and the last one searched.
int manhattan(MotionVector v) { return std::abs(v.x) + std::abs(v.y); }

// How far the lookahead's cross search moved the macroblock's lowres vector;
// nothing is known before the lookahead has searched the picture.
struct LowresMove {
  bool known;
  int x, y;
};
// When the lookahead has not searched the picture, this returns known = false with zero
// components. The tests below check known before they use x or y. Otherwise the macroblock's entry
// is read by mb_index.
LowresMove lowres_move(const EncInter *ctx) {
  if (!ctx->lowres.known) return {false, 0, 0};
  const MotionVector m = ctx->input_frame->lowres->lowres_move[ctx->mb_index];
  return {true, m.x, m.y};
}

// Cost of the best 8x8 search result kept for block b in best8x8.
int block_cost(const EncInter *ctx, int b) { return ctx->best8x8[b].cost; }
// References from kCrossStatRefs on have no statistics, so they read as a zero move.
MotionVector mvd8x8(const EncInter *ctx, int ref, int b) {
  return ref < kCrossStatRefs ? ctx->mvd8x8_stat[ref][b] : MotionVector(0, 0);
}

// Scan of positions along one line; m and its vector run across the scans
// of one search.
struct LineScan {
  // The scan reads the luma stride and the configuration through ctx.
  EncInter *ctx;
  MeBlock *blk;
  // Lowest cost measured so far. It is not reset between the column and the row of one me_cross
  // call, so a row position must beat the column's best before it can become best.
  int m = kScanStart;
  // Vector of m. After the column only its y is used, and after the row only its x.
  MotionVector best = MotionVector(0, 0);
  const DspFunctions &dsp = g_dsp;

  // The cost rows are indexed in quarter samples, so a full-pel component is scaled by 4.
  int vector_cost(MotionVector v) const { return blk->cost_x[4 * v.x] + blk->cost_y[4 * v.y]; }
  // Pixel address of full-pel vector v in the full-sample plane, with ref_planes[0] at vector 0.
  const uint8_t *at(MotionVector v) const { return blk->ref_planes[0] + v.y * ctx->luma_stride + v.x; }
  // The comparison is strict, so on equal costs the position measured first stays best.
  void offer(int cost, MotionVector v) {
    if (cost < m) {
      m = cost;
      best = v;
    }
  }
  // One position with the block-size SAD kernel. The block's own pixels lie at stride 16.
  void single(MotionVector v) { offer(dsp.sad[blk->k](blk->fenc, 16, at(v), ctx->luma_stride) + vector_cost(v), v); }
  // Four positions in one call; with SimpleMV all take the vector cost of
  // `costed`.
  void four(const MotionVector v[4], MotionVector costed) {
    int32_t sads[4];
    // The four SADs come back in the order of v.
    dsp.sad_x4[blk->k](blk->fenc, at(v[0]), at(v[1]), at(v[2]), at(v[3]), ctx->luma_stride, sads);
    // With SimpleMV the whole group is charged the rate of one vector. For a run i..i+3 that
    // vector is pos(i + 2); for the even positions of a step2 group it is also pos(i + 2).
    const bool simple = ctx->cfg->SimpleMV != 0;
    for (int i = 0; i < 4; i++) offer(sads[i] + vector_cost(simple ? costed : v[i]), v[i]);
  }

  // Positions first .. last (inclusive) along the line through `base`,
  // moving by `unit`; with step2 the odd positions of a group of eight are
  // measured only when the even ones reached t.
  void scan(MotionVector base, MotionVector unit, int first, int last, bool step2, int t, int t2) {
    // i may be negative, because spans start below zero.
    auto pos = [&](int i) { return MotionVector(base.x + unit.x * i, base.y + unit.y * i); };
    // A step2 group covers eight positions: the four even ones, then possibly the four odd ones.
    const int group = step2 ? 8 : 4;
    for (int i = first; i <= last;) {
      // When fewer positions than a group remain, they are measured one by one to the end, and
      // these singles never check t2. Example: with first -5, last 5 and groups of four, the
      // groups are -5..-2 and -1..2, then singles at 3, 4 and 5.
      if (last < i + group - 1) {
        single(pos(i));
        i++;
        continue;
      }
      if (step2) {
        const MotionVector even[4] = {pos(i), pos(i + 2), pos(i + 4), pos(i + 6)};
        four(even, pos(i + 2));
        // The odd positions are measured only once the best cost so far is at or below t, which
        // me_cross derives from the block's cost before the scan.
        if (m <= t) {
          const MotionVector odd[4] = {pos(i + 1), pos(i + 3), pos(i + 5), pos(i + 7)};
          four(odd, pos(i + 3));
        }
      } else {
        const MotionVector run[4] = {pos(i), pos(i + 1), pos(i + 2), pos(i + 3)};
        four(run, pos(i + 2));
      }
      i += group;
      // The test runs after each whole group; a t2 of 0 never stops the scan.
      if (t2 && m <= t2) return;
    }
  }

  // The row of an 8x8 block with the horizontal-scan kernels: 32 columns
  // per pair of calls, then 8 per call, then the generic groups.
  void scan_8x8_row(MotionVector base, int first, int last, int t2) {
    const EncToolConfig *cfg = ctx->cfg;
    const bool simple = cfg->SimpleMV != 0;
    // Position i of the row; only x moves.
    auto column = [&](int i) { return MotionVector(base.x + i, base.y); };
    // Columns i .. i + n - 1 from sads in column order; false at t2.
    auto take = [&](int i, const uint16_t *sads, int n) {
      for (int g = 0; g < n; g += 4) {
        for (int c = g; c < g + 4; c++) offer(sads[c] + vector_cost(simple ? column(i + g + 2) : column(i + c)), column(i + c));
        if (t2 && m <= t2) return false;
      }
      return true;
    };
    int i = first;
    if (cfg->EnableSadx16) {
      // Number of whole 32-column groups. Example: first -16 and last 16 give 33 columns, so one
      // group, then i = 16, and the last column is measured by the generic scan.
      for (int groups = (last - first + 1) >> 5; groups > 0; groups--, i += 32) {
        uint16_t low[16], high[16], sads[32];
        dsp.sad_hscan16_8x8(blk->fenc, at(column(i)), ctx->luma_stride, low);
        dsp.sad_hscan16_8x8(blk->fenc, at(column(i + 8)), ctx->luma_stride, high);
        // Each 16-result call covers the 8 columns at its start and the 8 sixteen further on.
        // Interleaving the calls at i and i + 8 gives columns i .. i + 31 in order, as take
        // expects.
        for (int c = 0; c < 8; c++) {
          sads[c] = low[c];
          sads[8 + c] = high[c];
          sads[16 + c] = low[8 + c];
          sads[24 + c] = high[8 + c];
        }
        if (!take(i, sads, 32)) return;
      }
    }
    // The 8-column kernel also runs when only EnableSadx16 is set, for what is left after the
    // 32-column groups.
    if (cfg->EnableSadx8 || cfg->EnableSadx16) {
      for (; last - i + 1 >= 8; i += 8) {
        uint16_t sads[8];
        dsp.sad_hscan8_8x8(blk->fenc, at(column(i)), ctx->luma_stride, sads);
        if (!take(i, sads, 8)) return;
      }
    }
    // The remainder uses the generic groups of four. With step2 false, t is not used.
    scan(base, MotionVector(1, 0), i, last, false, 0, t2);
  }
};

// Scan limits of one line through the block: a range of r around the
// pattern's result, within the picture (and the rows frame threads allow).
struct Span {
  int first, last;
};
Span span(int range, int position, int picture_end) {
  // Offsets from position, at most range each way, kept within 0 .. picture_end. Example: range
  // 16, position 5 and end 64 give -5 .. 16.
  Span s{std::max(-range, -position), std::min(range, picture_end - position)};
  return s;
}
void close_span(Span *s) {
  // A span that would start at or after the pattern's own point starts at 1, and one that would
  // end before 1 ends at -1, so the point itself is not measured again.
  if (s->first >= 0) s->first = 1;
  if (s->last < 1) s->last = -1;
}

}  // namespace

// Statistics exist only for references below kCrossStatRefs; any other reference reads as zero.
MotionVector cross_stat(const MotionVector stats[kCrossStatRefs], int ref) {
  return ref < kCrossStatRefs ? stats[ref] : MotionVector(0, 0);
}

// Returns at the first test that holds. Only the tests that go through mark may set skip_subpel;
// the later ones return true without touching it.
bool me_cross_stop_test(EncInter *ctx, const MeBlock *blk) {
  const EncToolConfig *cfg = ctx->cfg;
  const int k = blk->k;
  auto mark = [&] {
    if (cfg->CrossSkipMark) ctx->skip_subpel = true;
    return true;
  };
  if (k == PIXEL_8x8) {
    // The 8x8 stop and the max_cost8x8 update both apply only when SingleP8x8Ref is 0 or
    // inter_mb_mad exceeds 30.
    const bool per_block = cfg->SingleP8x8Ref == 0 || inter_mb_mad(ctx) > 30;
    // This compares against max_cost8x8 before it is raised below. Example: with a max of 500, a
    // cost of 500 stops; a cost of 600 does not stop and raises the max to 600.
    const bool stop = cfg->CrossSkip8x8 && per_block && blk->cost == ctx->max_cost8x8;
    if (stop && cfg->CheckSkiphme) ctx->skip_subpel = true;
    // kCostMax means nothing has been recorded yet.
    if (per_block && (ctx->max_cost8x8 == kCostMax || ctx->max_cost8x8 < blk->cost)) ctx->max_cost8x8 = blk->cost;
    if (stop) return true;
  }
  const MbCache *c = ctx->cache;
  if (cfg->SkipcsByIntra && ctx->nb_stats[0] >= 4) return mark();
  if (cfg->SkipcsByIntra3 && mb_class_is_intra(c->class_left) && mb_class_is_intra(c->class_top)) return mark();
  if (cfg->CrossSkip16x16 && k == PIXEL_16x16 && blk->ref >= 1 && blk->cost >= ctx->cross_thresh16) return mark();

  // The picture-level threshold, from which the SaveLHMvCand limit is shifted.
  const int t = ctx->input_frame->cross_skip_thresh;
  const LowresMove lm = lowres_move(ctx);
  const MotionVector mvd16 = cross_stat(ctx->mvd16x16_stat, blk->ref);
  // Applies to a reference-0 16x16 that is not in the first column. ref0_16x16_cost holds the last
  // value cross_and_statistics wrote. Example: with t 100 and SaveLHMvCand 2, both costs must
  // exceed 400.
  if (cfg->SaveLHMvCand && ctx->pix_x != 0 && blk->ref == 0 && k == PIXEL_16x16) {
    const int u = t << cfg->SaveLHMvCand;
    if (u < blk->cost && u < ctx->ref0_16x16_cost) return true;
  }
  if (cfg->SkipcsByIntra2 && ctx->nb_stats[0] > 2 && k != PIXEL_16x16 && ctx->mean_spread < 30) return true;
  // last_search_mv and last_search_cost are written at the end of every cross_and_statistics call.
  // The cross is skipped when this search landed within CheckLatestMe of that vector and within
  // CheckLatestMe2 of that cost.
  if (cfg->CheckLatestMe && manhattan(mv_sub(blk->mv, ctx->last_search_mv)) <= cfg->CheckLatestMe &&
      std::abs(blk->cost - ctx->last_search_cost) <= cfg->CheckLatestMe2)
    return true;
  const bool half = k == PIXEL_16x8 || k == PIXEL_8x16;
  if (cfg->CrossSkip16x8 && half && (blk->cost < cfg->CrossSkip16x8 || inter_mb_mad(ctx) < 20)) return true;
  // The components of mvd16 are absolute moves, so their sum is how far the cross moved the 16x16
  // search of this reference.
  if (cfg->CrossSkip16x16ByMv && k == PIXEL_16x16 && blk->ref != 0 && mvd16.x + mvd16.y < cfg->CrossSkip16x16ByMv &&
      lm.known && lm.x + lm.y < 16)
    return true;
  // Uses the cross move of this 8x8 block, that of the reference-0 16x16, the lookahead's move,
  // and whether the best 8x8 cost kept for this block is below the current cost.
  if (cfg->Skip8x8Thres && k == PIXEL_8x8 && blk->ref != 0) {
    const MotionVector mvd8 = mvd8x8(ctx, blk->ref, ctx->cur_block8x8);
    const MotionVector mvd16_0 = ctx->mvd16x16_stat[0];
    if (mvd8.x + mvd8.y < cfg->Skip8x8Thres && mvd16_0.x + mvd16_0.y < cfg->Skip8x8Thres && lm.known &&
        lm.x + lm.y < 8 && block_cost(ctx, ctx->cur_block8x8) < blk->cost)
      return true;
  }
  // The 16x16 cross did not move, this 8x8 vector equals the 16x16 vector, and the cost is at most
  // an eighth of cross_thresh16. Example: 800 gives 100.
  if (cfg->CrossSkip8x8_2 && k == PIXEL_8x8 && mvd16 == MotionVector(0, 0) &&
      blk->mv == cross_stat(ctx->mv16x16_stat, blk->ref) && blk->cost <= ctx->cross_thresh16 >> 3)
    return true;
  return false;
}

// Starts from one range r and narrows it with cumulative shifts. Halves return after the
// CheckMvxMvy step, 16x16 after its lambda test, and 8x8 after the lowres x test; sub-8x8 sizes
// run to the end. A true result cancels the scan, with the ranges left as they are.
bool me_cross_setup(EncInter *ctx, const MeBlock *blk, int start_cost, MotionVector start, int t2) {
  const EncToolConfig *cfg = ctx->cfg;
  const int k = blk->k;
  const int ref = blk->ref;
  const MotionVector mv = blk->mv;
  // For halves p names the partition: a 16x8 lies over 8x8 blocks 2p and 2p + 1, and an 8x16 lies
  // over p and p + 2.
  const int p = ctx->cur_block8x8, b = ctx->cur_block8x8;
  const bool half = k == PIXEL_16x8 || k == PIXEL_8x16;
  const MotionVector mvd16 = cross_stat(ctx->mvd16x16_stat, ref);
  const int lambda_q7 = cfg->LambdaTableQ7[ctx->qp];
  const LowresMove lm = lowres_move(ctx);
  int &rx = ctx->cross_range_x, &ry = ctx->cross_range_y;

  // Example: with t2 200 and LittleCostScale 1, costs below 400 take CostScaleLittle.
  int r = cfg->LittleCostScale && blk->cost < (t2 << cfg->LittleCostScale) ? cfg->CostScaleLittle : cfg->CostScaleNormal;
  // A nonzero CrossSearchRange16x16 replaces r for 16x16.
  if (k == PIXEL_16x16 && cfg->CrossSearchRange16x16) r = cfg->CrossSearchRange16x16;
  rx = ry = r;
  // The range halves when either component moved by at most DeltaMvForSetRange between the start
  // and the pattern's result.
  if (cfg->CheckDeltaMv && k != PIXEL_16x16 &&
      (std::abs(start.x - mv.x) <= cfg->DeltaMvForSetRange || std::abs(start.y - mv.y) <= cfg->DeltaMvForSetRange))
    rx = ry = r >> 1;
  // The range is cut by a quarter when the pattern gained more than DeltaCostThr over the start
  // cost. Example: 16 becomes 12.
  if (cfg->DeltaCostThr && k != PIXEL_16x16 && start_cost - blk->cost > cfg->DeltaCostThr) {
    rx -= rx >> 2;
    ry -= ry >> 2;
  }
  // The two 8x8 blocks under the half being searched.
  const int pair = k == PIXEL_8x16 ? block_cost(ctx, p) + block_cost(ctx, p + 2)
                                   : half ? block_cost(ctx, 2 * p) + block_cost(ctx, 2 * p + 1) : 0;
  // An 8x16 is cancelled when its two 8x8 costs together are at most SkipCross8x16Thres times t2.
  if (k == PIXEL_8x16 && cfg->SkipCross8x16Thres && pair <= cfg->SkipCross8x16Thres * t2) return true;
  // A half is cancelled when its vector equals this reference's 16x16 vector and the 16x16 cross
  // moved it little.
  if (half && cfg->CrossDeltaMv16x8 && mv == cross_stat(ctx->mv16x16_stat, ref) &&
      mvd16.x + mvd16.y <= cfg->CrossDeltaMv16x8)
    return true;
  // The same pair test for 16x8 cancels when SkipCross16x8Thres is set, and otherwise halves both
  // ranges.
  if (k == PIXEL_16x8 && cfg->SkipCross8x16Thres && pair <= cfg->SkipCross8x16Thres * t2) {
    if (cfg->SkipCross16x8Thres) return true;
    rx >>= 1;
    ry >>= 1;
  }
  // Every half first halves ry. A pair at most SkipCross8x16Thres2 times t2 quarters it, provided
  // SkipCross8x16Thres is also nonzero. With SkipCross8x16Range, rx also halves and ry is capped
  // at 16.
  if (cfg->SkipCross8x16Thres2 && half) {
    ry >>= 1;
    if (cfg->SkipCross8x16Thres && pair <= cfg->SkipCross8x16Thres2 * t2) {
      ry >>= 1;
      if (cfg->SkipCross8x16Range) {
        rx >>= 1;
        ry = std::min(ry, 16);
      }
    }
  }
  // Each range halves when the absolute cross moves of the half's two 8x8 blocks in that component
  // sum to at most CrossDeltaMV.
  if (cfg->CrossDeltaMV && half) {
    const int b0 = k == PIXEL_16x8 ? 2 * p : p, b1 = k == PIXEL_16x8 ? 2 * p + 1 : p + 2;
    const MotionVector m0 = mvd8x8(ctx, ref, b0), m1 = mvd8x8(ctx, ref, b1);
    if (m0.y + m1.y <= cfg->CrossDeltaMV) ry >>= 1;
    if (m0.x + m1.x <= cfg->CrossDeltaMV) rx >>= 1;
  }
  // A mostly horizontal vector halves the vertical range. Example: (10, 4) gives 8 < 10.
  if (cfg->CheckMvxMvy && 2 * std::abs(mv.y) < std::abs(mv.x)) ry >>= 1;
  if (half) return false;
  if (k == PIXEL_16x16) {
    // A 16x16 whose cost is small against the lambda term halves both ranges.
    if (cfg->SkipCross16x16Th1 && blk->cost < lambda_q7 * cfg->SkipCross16x16Th1 + cfg->SkipCross16x16Th2) {
      rx >>= 1;
      ry >>= 1;
    }
    return false;
  }

  // The best 8x8 result of the current 8x8 block.
  const MeBlock &block = ctx->best8x8[b];
  // The block's best 8x8 vector is zero and its cost is below SkipCrossSub8x8Thres2.
  const bool still_block = block.mv == MotionVector(0, 0) && block.cost < cfg->SkipCrossSub8x8Thres2;
  // Sizes from PIXEL_8x4 on are cancelled for a still block on any reference; 8x8 only on
  // reference 0.
  if (k >= PIXEL_8x4 && still_block) return true;
  if (k == PIXEL_8x8 && ref == 0 && still_block) return true;
  // The lambda product is divided by 8 before the comparison.
  if (k == PIXEL_8x8 && cfg->SkipCross8x8Thres2 && blk->cost < (lambda_q7 * cfg->SkipCross8x8Thres2) >> 3) {
    rx >>= 1;
    ry >>= 1;
  }
  // Low block_mad halves rx and shifts ry by CrossSub8x8Offset.
  if (ctx->block_mad[b] <= cfg->Skip8x8MadThres) {
    rx >>= 1;
    ry >>= cfg->CrossSub8x8Offset;
  }
  if (k == PIXEL_8x8 && cfg->SkipCross8x8Thres && blk->cost < cfg->SkipCross8x8Thres) ry >>= 1;
  // The lookahead's move is known and the cost is within 9/4 of t2. Example: t2 200 gives 450.
  const bool lowres_close = cfg->CrossLowresDeltaMV && lm.known && blk->cost <= (9 * t2) >> 2;
  if (k == PIXEL_8x8 && lowres_close && lm.y <= cfg->CrossLowresDeltaMV && mvd16.y <= cfg->CrossLowresDeltaMV)
    ry >>= 1;
  // rx halves for sub-8x8 sizes, and for 8x8 with SkipCross8x8range, when the cost is near t2 or
  // block_mad is low.
  if (cfg->CheckSub8x8Range && (k >= PIXEL_8x4 || (k == PIXEL_8x8 && cfg->SkipCross8x8range)) &&
      (blk->cost < cfg->CheckSub8x8Range + t2 || ctx->block_mad[b] <= cfg->Skip8x8MadThresHori))
    rx >>= 1;
  if (k == PIXEL_8x8) {
    if (lowres_close && lm.x <= cfg->CrossLowresDeltaMV && mvd16.x <= cfg->CrossLowresDeltaMV) rx >>= 1;
    return false;
  }
  // Sub-8x8 is cancelled when the 8x8 block was cheap against both t2 and half the best 16x16
  // cost.
  if (cfg->SkipCrossSub8x8Thres && block.cost < cfg->SkipCrossSub8x8Thres * t2 &&
      block.cost < ctx->best16x16.cost >> 1)
    return true;
  if (cfg->CheckSub8x8Range) ry >>= cfg->CrossSub8x8Offset;
  // Uses this 8x8 block's own cross moves, one component at a time.
  if (cfg->CrossDeltaMV) {
    const MotionVector m = mvd8x8(ctx, ref, b);
    if (m.y <= cfg->CrossDeltaMV) ry >>= 1;
    if (m.x <= cfg->CrossDeltaMV) rx >>= 1;
  }
  return false;
}

// Scans the column first, then the row, both centred on the pattern's result. The row is scanned
// only if the column did not reach t2.
void me_cross(EncInter *ctx, MeBlock *blk, MotionVector start, int start_cost, int t2) {
  if (me_cross_setup(ctx, blk, start_cost, start, t2)) return;
  const EncToolConfig *cfg = ctx->cfg;
  const EncSizeAndPos *g = ctx->geometry;
  const MotionVector pat = blk->mv;
  // The sample the pattern's vector points to; the spans keep offsets within the picture measured
  // from here.
  const int x0 = ctx->pix_x + pat.x, y0 = ctx->pix_y + pat.y;
  // Taken from blk->cost when a scan begins, so the row uses the cost the column may have lowered.
  // Example: 400 with ScaleBcost gives 393.
  auto threshold = [&] { return cfg->ScaleBcost ? (blk->cost * 63) >> 6 : blk->cost; };

  // The picture height in samples.
  Span column = span(ctx->cross_range_y, y0, 16 * g->mb_height);
  // Frame threads: only the rows the references are sure to have finished.
  if (ctx->param->frame_threads > 1)
    column.last = std::min(column.last, 16 * (ctx->recon->ref_rows_ahead + ctx->mb_y) - y0 - 4);
  // Narrowed after the frame-thread limit, so that limit cannot bring the pattern's point back
  // into the span.
  close_span(&column);
  // One scan object serves both lines, so its best cost carries from the column into the row.
  LineScan line{ctx, blk};
  const bool step2 = cfg->EnableCrossStep2 != 0;
  // The step2 threshold is taken now, from the pattern's cost.
  line.scan(pat, MotionVector(0, 1), column.first, column.last, step2, threshold(), t2);
  if (line.m < blk->cost) {
    // The column moves only y.
    blk->mv.y = line.best.y;
    blk->cost = line.m;
    // Reaching t2 on the column skips the row.
    if (t2 && line.m <= t2) return;
  }

  // The picture width in samples.
  Span row = span(ctx->cross_range_x, x0, 16 * g->mb_width);
  close_span(&row);
  if (blk->k == PIXEL_8x8)
    line.scan_8x8_row(pat, row.first, row.last, t2);
  else
    line.scan(pat, MotionVector(1, 0), row.first, row.last, step2, threshold(), t2);
  // The row runs through the pattern's result, not the column's.
  if (line.m < blk->cost) {
    // Example: pattern (3, 2), column best (3, 9) at 400, row best (7, 2) at 380: the result is
    // (7, 2), and the column's y is dropped.
    blk->mv = MotionVector(line.best.x, pat.y);
    blk->cost = line.m;
  }
}

}  // namespace oriel_ns
