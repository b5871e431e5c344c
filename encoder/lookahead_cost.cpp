/*
 * Estimates the lowres costs the lookahead decides with: an intra cost for each 8x8 lowres block
 * from chroma-style and, optionally, 8x8 luma predictors, and an inter cost against the previous
 * frame from a motion search seeded by already-found neighbour vectors. Results are cached in the
 * frame's totals per distance pair, where a negative value means not computed, so a known or
 * unsupported pair returns at once. Each block cost may be damped by cost_scale_damp and weighted
 * by the AQ weight, then summed per row and over interior macroblocks. lookahead_intra_cost must
 * fill intra_cost before the inter pass, which picks the cheaper of the two per block;
 * CostEstimateGroup queues pending pairs and runs them on the pool.
 */
#include "lookahead_cost.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "encoder/common/dsp.h"
#include "encoder/lookahead.h"
#include "encoder/lookahead_search.h"
#include "encoder/lowres.h"
#include "encoder/mb_context.h"
#include "encoder/planes.h"
#include "encoder/ratecontrol.h"
#include "encoder/tool_config.h"

namespace oriel_ns {

namespace {

// Value written into the shared CrossSkip whenever it is nonzero and more than one frame thread
// runs.
constexpr int32_t kCrossSkipWithFrameThreads = 70;

// Edge macroblocks count only in pictures too small to have an inside.
bool macroblock_counts(int32_t x, int32_t y, int32_t w, int32_t h) {
  // Example: in a 10x6 picture only x 1..8 and y 1..4 count, 32 of the 60 macroblocks; a picture 2
  // wide or 2 high counts every macroblock.
  return w < 3 || h < 3 || (x > 0 && y > 0 && x < w - 1 && y < h - 1);
}

// inv_qscale is 8.8 fixed point, rounded half up: cost 1000 with weight 128 gives (128000 + 128)
// >> 8 = 500.
int32_t aq_weighted(int32_t cost, const ComLowres *f, int32_t i, bool aq) {
  return aq ? static_cast<int32_t>((int64_t{cost} * f->inv_qscale[i] + 128) >> 8) : cost;
}

// Mode-decision lambda of the lookahead's QP: the cost of a header.
int32_t lookahead_lambda() { return lambda_table[EncLookahead::kQp]; }

// Totals and row sums of one distance pair, one macroblock at a time.
struct CostSums {
  bool aq;
  // In interlaced passes only alternate rows are computed, so each computed cost is counted for
  // its uncomputed neighbour row as well.
  int32_t scale;  // 2 when every other row stands for two
  int64_t plain = 0, weighted = 0, row = 0;

  // Adds the cost of macroblock (x, y); returns its weighted value.
  int32_t add(const ComLowres *f, int32_t cost, int32_t x, int32_t y) {
    // The row sum takes every macroblock, edges included; plain and weighted take only those
    // macroblock_counts accepts.
    const int32_t w = aq_weighted(cost, f, y * f->mb_width + x, aq) * scale;
    row += w;
    if (macroblock_counts(x, y, f->mb_width, f->mb_height)) {
      plain += int64_t{cost} * scale;
      weighted += w;
    }
    return w;
  }
  // In interlaced passes the uncomputed row above receives the same sum as the computed row.
  void end_row(int32_t *rows, int32_t y, bool interlaced) {
    rows[y] = static_cast<int32_t>(row);
    if (interlaced && y > 0) rows[y - 1] = static_cast<int32_t>(row);
    row = 0;
  }
};

// The neighbours whose vectors this pass has already found (reverse raster
// order): right, below, below-left, below-right; the predictor is the only
// one, or the median of the first three.
int32_t gather_candidates(const MotionVector *mvs, int32_t x, int32_t y, int32_t x_lo, int32_t x_hi, int32_t y_hi,
                          int32_t w, MotionVector *out, MotionVector &predictor) {
  int32_t n = 0;
  const int32_t i = y * w + x;
  // Rows are scanned bottom-up and right-to-left, so only right and lower neighbours already hold
  // vectors; x_lo, x_hi and y_hi keep reads inside the searched region.
  if (x < x_hi) out[n++] = mvs[i + 1];
  if (y < y_hi) {
    out[n++] = mvs[i + w];
    if (x > x_lo) out[n++] = mvs[i + w - 1];
    if (x < x_hi) out[n++] = mvs[i + w + 1];
  }
  if (n == 0) {
    predictor = MotionVector(0, 0);
  } else if (n == 1) {
    predictor = out[0];
  } else {
    // With two vectors the third median input is zero: x values 4, -2 and 0 give max(-2, min(4,
    // 0)) = 0.
    const MotionVector c = n > 2 ? out[2] : MotionVector(0, 0);
    auto median = [](int a, int b, int c3) { return std::max(std::min(a, b), std::min(std::max(a, b), c3)); };
    predictor = MotionVector(median(out[0].x, out[1].x, c.x), median(out[0].y, out[1].y, c.y));
  }
  return n;
}

struct BlockSearch {
  LowresSearch s;
  int32_t mb_x, mb_y, mb_width, mb_height;
  // lo and hi bound the vector; the search helpers receive them converted to whole samples.
  MotionVector lo, hi;  // quarter samples
  MotionVector predictor;
  const MotionVector *candidates;
  int32_t candidate_count;
};

// The best of the predictor and the neighbours' vectors: in quarter samples
// (lowres_ref_cost), or rounded to whole samples when fractions are off.
void best_candidate(const BlockSearch &b, bool whole_only, MotionVector lo_w, MotionVector hi_w,
                    MotionVector &best_mv, int32_t &best_cost, int32_t &predictor_cost) {
  const LowresSearch &s = b.s;
  const MotionVector pred = mv_clamp(b.predictor, mv_quarter(lo_w), mv_quarter(hi_w));
  alignas(16) int32_t clamped[4] = {};
  int32_t words[4] = {};
  for (int32_t k = 0; k < b.candidate_count; k++) words[k] = static_cast<int32_t>(b.candidates[k].word());
  if (!whole_only) {
    predictor_cost = lowres_ref_cost(s, pred) + s.mv_cost(pred);
    // Keys are cost * 16 + k + 1, so equal costs keep the predictor, then the earliest candidate;
    // best >> 4 recovers the cost.
    int32_t best = predictor_cost * 16;
    best_mv = pred;
    g_dsp.mv_list_clamp(clamped, words, b.candidate_count, lo_w.word(), hi_w.word(),
                        pred.word());
    for (int32_t k = 0; k < b.candidate_count; k++) {
      if (clamped[k] == 0) continue;
      MotionVector v;
      std::memcpy(&v, &clamped[k], sizeof v);
      const int32_t key = (lowres_ref_cost(s, v) + s.mv_cost(v)) * 16 + k + 1;
      if (key < best) {
        best = key;
        best_mv = v;
      }
    }
    best_cost = best >> 4;
    return;
  }
  const MotionVector start = mv_round(pred);
  predictor_cost = s.whole_cost(start);
  best_cost = predictor_cost;
  best_mv = mv_quarter(start);
  g_dsp.mv_list_round_clamp(clamped, words, b.candidate_count, lo_w.word(), hi_w.word(), start.word());
  for (int32_t k = 0; k < b.candidate_count; k++) {
    // Rounding can make candidates equal, so a vector already costed earlier in the list is
    // skipped.
    if (clamped[k] == 0 || std::find(clamped, clamped + k, clamped[k]) != clamped + k) continue;
    MotionVector v;
    std::memcpy(&v, &clamped[k], sizeof v);
    const int32_t cost = s.whole_cost(v);
    if (cost < best_cost) {
      best_cost = cost;
      best_mv = mv_quarter(v);
    }
  }
}

// Motion search of one block: candidates, a whole-sample search and an
// optional cross search from the best start, then sub-sample refinement.
int32_t cost_estimate_mb(EncLookahead *la, const BlockSearch &b, ComLowres *frame_b, MotionVector &mv) {
  const oriel_param *p = la->param;
  EncToolConfig *cfg = p->cfg;
  const LowresSearch &s = b.s;
  const bool whole_only = cfg->SkipLookaheadFrac != 0;
  const MotionVector lo_w = mv_whole(b.lo), hi_w = mv_whole(b.hi);

  MotionVector candidate;
  int32_t candidate_cost, predictor_cost;
  best_candidate(b, whole_only, lo_w, hi_w, candidate, candidate_cost, predictor_cost);

  // A fractional winner, for example x = 5 quarters, is re-costed at its rounded whole-sample
  // position before the whole-sample search starts there.
  const bool fraction = (candidate.x & 3) || (candidate.y & 3);
  MotionVector start = mv_round(candidate);
  int32_t start_cost = fraction ? s.whole_cost(start) : candidate_cost;
  const MotionVector pred = mv_clamp(b.predictor, mv_quarter(lo_w), mv_quarter(hi_w));
  // With a zero predictor, predictor_cost is already the zero vector's cost; otherwise zero is
  // costed separately unless the start is already zero.
  if (mv_is_zero(pred)) {
    if (predictor_cost < start_cost) {
      start = MotionVector(0, 0);
      start_cost = predictor_cost;
    }
  } else if (!mv_is_zero(start)) {
    const int32_t zero_cost = s.whole_cost(MotionVector(0, 0));
    if (zero_cost < start_cost) {
      start = MotionVector(0, 0);
      start_cost = zero_cost;
    }
  }

  MotionVector whole = start;
  int32_t whole_cost = start_cost;
  // Example: MeRange 16 with OptLHMeRange 1 gives a range of 8.
  const int32_t range = cfg->MeRange >> cfg->OptLHMeRange;
  // With LHSkipSearch set, the search runs only from a zero start costing under 1500.
  if (!cfg->LHSkipSearch || (mv_is_zero(whole) && whole_cost < 1500)) {
    if (cfg->LookaheadMeMethod == 1)
      whole_cost = lowres_search_hex(s, whole, whole_cost, range, lo_w, hi_w);
    else if (cfg->MeMethod == 3)
      whole_cost = lowres_search_diamond(s, whole, whole_cost, range, lo_w, hi_w);
  }

  // CrossSkip is shared with the frame start and every other cost job: read
  // once, and rewritten only with the one value frame threads use.
  int32_t cross_skip = __atomic_load_n(&cfg->CrossSkip, __ATOMIC_RELAXED);
  if (cross_skip != 0 && p->frame_threads > 1) {
    cross_skip = kCrossSkipWithFrameThreads;
    __atomic_store_n(&cfg->CrossSkip, cross_skip, __ATOMIC_RELAXED);
  }
  const int32_t threshold = cross_skip * (cfg->CrossSkipLH ? 2 : 1);
  // Kept so lowres_move can record how far the cross search moved the vector.
  const MotionVector before = whole;
  // With LHCrossSkip, a start already cheaper than the threshold skips the cross search.
  if (cfg->EnableLookaheadCross && !(cfg->LHCrossSkip && cross_skip != 0 && whole_cost < threshold)) {
    const CrossSearch c{8 * b.mb_x, 8 * b.mb_y, 8 * b.mb_width, 8 * b.mb_height, cfg->LHMvRange,
                        std::max(cfg->LHMvStep, 1), cfg->SimpleMV != 0, cross_skip != 0, threshold};
    whole_cost = lowres_search_cross(s, c, whole, whole_cost);
  }
  if (cfg->CrossLowresDeltaMV)
    frame_b->lowres_move[b.mb_y * b.mb_width + b.mb_x] =
        MotionVector(std::abs(whole.x - before.x), std::abs(whole.y - before.y));

  int32_t cost;
  // The candidate survives only when strictly cheaper; ties go to the searched whole-sample
  // vector.
  if (candidate_cost < whole_cost) {
    mv = candidate;
    cost = candidate_cost;
  } else {
    mv = mv_quarter(whole);
    cost = whole_cost;
  }
  if (!whole_only) cost = lowres_refine_subpel(s, mv, cost, mv_quarter(lo_w), mv_quarter(hi_w));
  return cost;
}

}  // namespace

// Continuous piecewise curve that shrinks small costs and leaves costs from t1 + t2 up unchanged:
// with t1 100 and t2 200, cost 50 gives 50 * 250 / 1000 = 12, and 200 gives 200 * 1300 / 2000 =
// 130. With both thresholds zero a non-negative cost passes unchanged.
int32_t cost_scale_damp(int32_t cost, int32_t t1, int32_t t2) {
  const int64_t c = cost;
  if (c < t1) return static_cast<int32_t>(c * (c + 2 * int64_t{t1}) / (10 * int64_t{t1}));
  if (c < int64_t{t1} + t2) return static_cast<int32_t>(c * (7 * (c - t1) + 3 * int64_t{t2}) / (10 * int64_t{t2}));
  return cost;
}

void lookahead_intra_cost(EncLookahead *la, ComLowres *f) {
  const EncToolConfig *cfg = la->param->cfg;
  // Fixed header cost added to every intra block.
  const int32_t penalty = 5 * lookahead_lambda() + 4;
  const int32_t w = f->mb_width, h = f->mb_height;
  const int32_t stride = f->stride;
  const bool interlaced = cfg->LHInterlaced != 0;
  CostSums sums{la->param->aq_mode != 0, interlaced ? 2 : 1};
  // Example: interlaced with height 6 computes rows 1, 3 and 5, each copied to the row above; with
  // an odd height, row 0 is computed alone.
  const int32_t first_row = interlaced && h % 2 == 0 ? 1 : 0;

  alignas(16) uint8_t fenc[8 * 16];
  alignas(16) uint8_t edge[48];
  alignas(16) uint8_t edge8[48];
  alignas(16) uint8_t pred[3 * 64];
  alignas(16) int32_t scores[4];
  for (int32_t y = first_row; y < h; y += interlaced ? 2 : 1) {
    const uint8_t *row = f->planes[0]->origin + 8 * y * stride;
    uint8_t left[8];
    // For x = 0 these samples come from the border left of the plane, so the planes must be
    // padded.
    for (int r = 0; r < 8; r++) left[r] = row[r * stride - 1];
    for (int32_t x = 0; x < w; x++) {
      const uint8_t *src = row + 8 * x;
      // Chroma-style edge: top-left at 7 and 23, left column at 8..15, the
      // 16 samples above at 24..39.
      edge[7] = edge[23] = src[-stride - 1];
      std::copy(left, left + 8, edge + 8);
      // Sixteen samples above the block: the last eight belong to the next block's top edge or, on
      // the right, to the padding.
      std::copy(src - stride, src - stride + 16, edge + 24);
      g_dsp.copy_8x8_to_stride16(fenc, src, stride, left);

      int32_t cost;
      // The fast mode scores two of the four chroma-style predictions.
      if (cfg->FastLHIntraMode) {
        g_dsp.intra_sad_x2_8x8c(edge, fenc, scores);
        cost = std::min(scores[0], scores[1]);
      } else {
        g_dsp.intra_sad_x4_8x8c(edge, fenc, scores);
        cost = std::min(std::min(scores[0], scores[1]), std::min(scores[2], scores[3]));
      }
      if (!cfg->FastLookaheadIntra) {
        g_dsp.intra_8x8_filter_edge(edge + 8, edge + 24, 15, 15, edge8);
        // Luma 8x8 modes 3 to 8, three per sad_x3 call, on the filtered edge.
        for (int first_mode = 3; first_mode <= 6; first_mode += 3) {
          for (int k = 0; k < 3; k++) g_dsp.intra_pred_8x8[first_mode + k](edge8, pred + 64 * k);
          g_dsp.sad_x3[PIXEL_8x8](fenc, pred, pred + 64, pred + 128, 8, scores);
          cost = std::min(cost, std::min(std::min(scores[0], scores[1]), scores[2]));
        }
      }
      cost += penalty;
      // Intra damping takes the configured thresholds doubled, while the inter pass uses the
      // per-decision thresholds.
      if (cfg->LHCostScaleQPTh) cost = cost_scale_damp(cost, 2 * cfg->LHCostScaleCostTh1, 2 * cfg->LHCostScaleCostTh2);
      const int32_t i = y * w + x;
      f->intra_cost[i] = cost;
      if (interlaced && y > 0) f->intra_cost[i - w] = cost;
      sums.add(f, cost, x, y);
    }
    sums.end_row(f->row_costs[0][0], y, interlaced);
  }
  f->totals[0][0] = static_cast<int32_t>(sums.plain);
  f->totals_aq[0][0] = static_cast<int32_t>(sums.weighted);
}

int32_t cost_estimate_frame(EncLookahead *la, ComLowres *const *frames, int32_t p0, int32_t p1, int32_t b) {
  ComLowres *f = frames[b];
  const int32_t d0 = b - p0, d1 = p1 - b;
  // Also returns the negative not-computed mark for any pair other than (1, 0).
  if (f->totals[d0][d1] >= 0) return f->totals[d0][d1];
  // Only the previous frame is ever a reference; the intra estimate is made
  // when the frame is prepared.
  if (d0 != 1 || d1 != 0) return f->totals[d0][d1];

  const oriel_param *p = la->param;
  const EncToolConfig *cfg = p->cfg;
  const ComLowres *ref = frames[p0];
  const int32_t w = f->mb_width, h = f->mb_height, stride = f->stride;
  // Without anything that reads them, the edge macroblocks are left out.
  const bool full = !(p->rc_method == ORIEL_RC_CRF && !ratecontrol_vbv_buffer_given(*p)) || cfg->Mbtree;
  const int32_t edge = full ? 0 : 1;
  const bool interlaced = cfg->LHInterlaced != 0;
  const bool aq = p->aq_mode != 0;
  // A first vector still marked unset means the frame has no vectors yet; otherwise the stored
  // vectors and costs are reused and only the sums are rebuilt.
  const bool search = p0 < b && f->mvs[0][0].x == kLowresMvUnset;
  const int32_t lambda = lookahead_lambda();
  const PixelCmpFn compare = cfg->LookaheadCostSAD ? g_dsp.sad[PIXEL_8x8] : g_dsp.satd[PIXEL_8x8];
  const int32_t zero_threshold = cfg->LHFastCost ? 320 : 64;
  const int32_t mv_range = 2 * cfg->MvRange;
  int32_t *rows = f->row_costs[1][0];
  uint16_t *chosen = f->mb_costs[1][0];
  if (!full) std::fill(rows, rows + h, 0);

  CostSums sums{aq, interlaced ? 2 : 1};
  int64_t inter_sum = 0;
  int32_t moving = 0;
  alignas(16) uint8_t fenc[8 * 16];
  MotionVector candidates[4];
  // Reverse raster order is what gather_candidates relies on.
  for (int32_t y = h - 1 - edge; y >= edge; y -= interlaced ? 2 : 1) {
    for (int32_t x = w - 1 - edge; x >= edge; x--) {
      const int32_t i = y * w + x;
      const ptrdiff_t offset = static_cast<ptrdiff_t>(8 * y) * stride + 8 * x;
      MotionVector mv;
      int32_t cost;
      if (search) {
        g_dsp.copy[PIXEL_8x8](fenc, 16, f->planes[0]->origin + offset, stride);
        BlockSearch bs;
        bs.mb_x = x, bs.mb_y = y, bs.mb_width = w, bs.mb_height = h;
        // A vector may point up to 48 quarter samples, 12 whole samples, past the picture edge,
        // and never beyond the mv_range bound.
        bs.lo = MotionVector(std::max(-(32 * x + 48), -mv_range), std::max(-(32 * y + 48), -mv_range));
        bs.hi = MotionVector(std::min(32 * (w - x) + 16, mv_range - 1), std::min(32 * (h - y) + 16, mv_range - 1));
        bs.candidates = candidates;
        bs.candidate_count =
            gather_candidates(f->mvs[0], x, y, edge, w - 1 - edge, h - 1 - edge, w, candidates, bs.predictor);
        bs.s.block = fenc;
        for (int k = 0; k < 4; k++) bs.s.ref[k] = ref->planes[k]->origin + offset;
        bs.s.stride = stride;
        // The cost row is centred on the predictor, so a vector is charged for its difference from
        // the predictor.
        bs.s.cost_x = la->mv_cost_row - bs.predictor.x;
        bs.s.cost_y = la->mv_cost_row - bs.predictor.y;
        const int32_t at_zero = compare(fenc, 16, bs.s.ref[0], stride);
        // A zero predictor whose zero-vector cost is already under the threshold skips the search.
        if (mv_is_zero(bs.predictor) && at_zero < zero_threshold) {
          mv = MotionVector(0, 0);
          cost = at_zero;
        } else {
          // Subtracts the row's centre entry, the charge for no difference, and adds a header cost
          // only for a nonzero vector.
          cost = cost_estimate_mb(la, bs, f, mv) - la->mv_cost_row[0] + (mv_is_zero(mv) ? 0 : 5 * lambda);
        }
      } else {
        mv = f->mvs[0][i];
        cost = f->mv_costs[0][i];
      }
      if (cfg->LHCostScaleQPTh) cost = cost_scale_damp(cost, la->cost_scale_t1, la->cost_scale_t2);

      const int32_t copies = interlaced && y > 0 ? 2 : 1;
      for (int32_t c = 0; c < copies; c++) {
        f->mvs[0][i - c * w] = mv;
        f->mv_costs[0][i - c * w] = cost;
      }
      inter_sum += cost;
      if (std::abs(mv.x) + std::abs(mv.y) >= 10) moving += interlaced ? 2 : 1;
      // Inter wins only when its cost plus 4 is below the intra cost; ties go to intra.
      const bool inter = cost + 4 < f->intra_cost[i];
      const int32_t best = inter ? cost + 4 : f->intra_cost[i];
      sums.add(f, best, x, y);
      // Stores the chosen cost capped by kChosenCostMask, with kInterListBit added when inter won.
      const uint16_t code = static_cast<uint16_t>(std::min(best, kChosenCostMask) + (inter ? kInterListBit : 0));
      for (int32_t c = 0; c < copies; c++) chosen[i - c * w] = code;
    }
    sums.end_row(rows, y, interlaced);
  }
  // Left out, the first macroblock would keep the not-searched mark as its
  // vector for every later reader.
  if (f->mvs[0][0].x == kLowresMvUnset) f->mvs[0][0] = MotionVector(0, 0);
  f->totals[1][0] = static_cast<int32_t>(sums.plain);
  f->totals_aq[1][0] = static_cast<int32_t>(sums.weighted);
  f->moving_fraction = static_cast<float>(moving) / static_cast<float>(f->mb_count);
  f->avg_inter_cost = static_cast<int32_t>(inter_sum / f->mb_count);
  // Parity of the computed rows for interlaced passes, -1 otherwise.
  f->copied_row_parity = interlaced ? (h - edge) & 1 : -1;
  return f->totals[1][0];
}

void CostEstimateGroup::add(int32_t p0, int32_t p1, int32_t b) {
  const ComLowres *f = frames_[b];
  const int32_t d0 = b - p0, d1 = p1 - b;
  // Pairs already computed are not queued; past kMaxJobs further pairs are not queued either.
  if (f->totals[d0][d1] >= 0) return;
  if (job_count < kMaxJobs) jobs_[job_count++] = Job{p0, p1, b};
}

void CostEstimateGroup::run_tasks(int32_t) {
  // Each worker keeps taking jobs until take_job returns a negative value.
  for (int32_t j; (j = take_job()) >= 0;) cost_estimate_frame(la_, frames_, jobs_[j].p0, jobs_[j].p1, jobs_[j].b);
}

void CostEstimateGroup::run_and_reset(ThreadPool *pool) {
  run(pool);
  // Reset after the run so the group can be filled again.
  reset();
}

}  // namespace oriel_ns
