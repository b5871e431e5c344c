/*
 * Runs the macroblock tree over a lookahead window. lookahead_mbtree sizes the window by the
 * key-frame interval. mbtree_propagate then has the forward estimates of consecutive frame pairs
 * computed and walks back from the window's last frame. Each mbtree_propagate_frame adds what a
 * frame draws from its predecessor into that predecessor's propagate array. mbtree_finish turns
 * the first frame's own and propagated cost into QP offsets.
 */
#include "lookahead_mbtree.h"

#include <algorithm>

#include "encoder/lookahead.h"
#include "encoder/lookahead_aq.h"
#include "encoder/lookahead_cost.h"
#include "encoder/lowres.h"
#include "encoder/tool_config.h"

namespace oriel_ns {

namespace {

constexpr int32_t kPropagateMax = 32767;

// Clamps at kPropagateMax: 32000 plus 1000 stores 32767.
void add_saturated(uint16_t &to, int32_t amount) { to = static_cast<uint16_t>(std::min(to + amount, kPropagateMax)); }

// Propagates frames first .. p + n of the list back onto frame first.
void mbtree_propagate(EncLookahead *la, ComLowres *const *list, int32_t p, int32_t n, int32_t intra_start,
                      CostEstimateGroup &costs) {
  const int32_t first = intra_start ? p : p + 1;
  const int32_t last = p + n;
  if (last < first) return;
  ComLowres *end = list[last];
  // Nothing in the window propagates into its last frame, so it passes on only its own cost.
  std::fill(end->propagate, end->propagate + end->mb_count, uint16_t{0});
  // The estimate of each pair (k - 1, k) is queued before any propagation, because propagation
  // reads frame k's vectors and chosen costs; all of them run together.
  for (int32_t k = last; k > first; k--) costs.add(k - 1, k, k);
  costs.run_and_reset(la->pool);
  // Walks backwards, so each frame's propagate is complete before it passes its share on.
  for (int32_t j = last - 1; j >= first; j--) {
    // Cleared just before it receives, since add_saturated only adds.
    std::fill(list[j]->propagate, list[j]->propagate + list[j]->mb_count, uint16_t{0});
    mbtree_propagate_frame(la, list[j], list[j + 1]);
  }
  mbtree_finish(la, list[first]);
}

}  // namespace

void lookahead_mbtree(EncLookahead *la, ComLowres *const *list, int32_t p, int32_t intra_start,
                      CostEstimateGroup &costs) {
  const EncToolConfig *cfg = la->param->cfg;
  const int32_t limit = std::min(cfg->MbtreeLength - intra_start, kLookaheadMaxWindow);
  int32_t n = 0;
  while (n < limit && list[p + 1 + n]) n++;
  if (n == 0) return;
  const int64_t keyint = la->param->keyint;
  // The frames left before the key-frame interval ends: keyint 250, last IDR 0 and frame index 249
  // give 0.
  const int64_t left = std::min<int64_t>(keyint + la->last_idr_index - list[p]->frame_index - 1, n);
  if (left == 0) {
    // Ends the decision there, so that the tree does not reach across it.
    list[p + 1]->type_request = ORIEL_TYPE_I;
    return;
  }
  if (cfg->Mbtree)
    mbtree_propagate(la, list, p, static_cast<int32_t>(std::min(left, keyint)), intra_start, costs);
}

void mbtree_propagate_frame(EncLookahead *la, ComLowres *p0, const ComLowres *b) {
  const int32_t w = b->mb_width, h = b->mb_height;
  int32_t *amount = la->propagate_row;
  const uint16_t *chosen = b->mb_costs[1][0];
  for (int32_t y = 0; y < h; y++) {
    for (int32_t x = 0; x < w; x++) {
      const int32_t i = y * w + x;
      const int32_t intra = b->intra_cost[i];
      const int32_t inter = std::min(intra, chosen[i] & kChosenCostMask);
      if (intra <= 0) {
        amount[x] = 0;
        continue;
      }
      const float own = static_cast<float>(intra) * b->inv_qscale[i] * (1.0f / 512);
      // This is the part of the block's own plus inherited cost that inter prediction saves: intra
      // 100, inter 25, propagate 0 and inv_qscale 512 give 75.
      const float drawn = (b->propagate[i] + own) * static_cast<float>(intra - inter) / static_cast<float>(intra) + 0.5f;
      amount[x] = std::min(static_cast<int32_t>(drawn), kPropagateMax);
    }
    for (int32_t x = 0; x < w; x++) {
      const int32_t i = y * w + x;
      // Only blocks whose chosen cost is inter pass their amount on.
      if (!(chosen[i] & kInterListBit)) continue;
      const int32_t g = amount[x];
      const MotionVector v = b->mvs[0][i];
      if (mv_is_zero(v)) {
        add_saturated(p0->propagate[i], g);
        continue;
      }
      // 32 lowres quarter samples make one macroblock: the amount is shared
      // between the four macroblocks the moved block overlaps.
      const int32_t bx = x + (v.x >> 5), by = y + (v.y >> 5);
      // v.x 40 gives bx = x + 1 and fx 8. With fy 0, three quarters of g go to bx and one quarter
      // to bx + 1. Shares that fall outside the picture are dropped.
      const int32_t fx = v.x & 31, fy = v.y & 31;
      const int32_t shares[4] = {((32 - fx) * (32 - fy) * g + 512) >> 10, (fx * (32 - fy) * g + 512) >> 10,
                                 ((32 - fx) * fy * g + 512) >> 10, (fx * fy * g + 512) >> 10};
      for (int k = 0; k < 4; k++) {
        const int32_t tx = bx + (k & 1), ty = by + (k >> 1);
        if (tx >= 0 && tx < w && ty >= 0 && ty < h) add_saturated(p0->propagate[ty * w + tx], shares[k]);
      }
    }
  }
}

void mbtree_finish(const EncLookahead *la, ComLowres *f) {
  // QCompress 0.6 gives a strength of 2.
  const float strength = 5 * (1 - la->param->cfg->QCompress);
  for (int32_t i = 0; i < f->mb_count; i++) {
    const uint32_t own = static_cast<uint32_t>((uint64_t{f->inv_qscale[i]} * static_cast<uint32_t>(f->intra_cost[i]) + 128) >> 8);
    // A block with no own cost keeps its earlier offset.
    if (own == 0) continue;
    const uint32_t total = own + ((512u * f->propagate[i] + 128) >> 8);
    f->qp_offset[i] = f->qp_offset_aq[i] - strength * (aq_log2(total) - aq_log2(own));
  }
}

}  // namespace oriel_ns
