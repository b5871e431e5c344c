// A neighbour counts when it has a list-0 reference (not intra, not absent);
// the mask narrows to the references the counted neighbours use only when
// the neighbours and the macroblock's costs say the motion is simple.
// Without the lookahead's results the rules that rest on them keep every
// reference.
#include "inter_ref_mask.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>

#include "frame.h"
#include "lowres.h"
#include "tool_config.h"

namespace oriel_ns {
namespace {

constexpr uint16_t kAllRefs = 0xffff;
constexpr uint16_t kListZeroChosen = 0x4000;

struct Counted {
  uint16_t mask = 0;
  int n = 0;
  int motion = 0;  // sum of |x| + |y| of the counted vectors
};

void count(Counted *c, const MbCache *cache, int i) {
  const int ref = cache->ref_cache[0][i];
  if (ref < 0) return;
  c->mask |= uint16_t(1u << ref);
  c->n++;
  c->motion += std::abs(cache->mv_cache[0][i].x) + std::abs(cache->mv_cache[0][i].y);
}

// The lookahead's chosen cost of the macroblock against the previous
// picture, with its list bits.
int lowres_choice(const EncInter *ctx) { return ctx->input_frame->lowres->mb_costs[1][0][ctx->mb_index]; }

}  // namespace

uint16_t ref_mask_16x16(const EncInter *ctx, int block) {
  const EncToolConfig *cfg = ctx->cfg;
  const LowresMbCosts &l = ctx->lowres;
  if (cfg->OptRefMask16x16 && l.known && l.inter_cost == 0) return 1;
  Counted c;
  for (int offset : {-1, 15, -8, -6, -9, -4}) count(&c, ctx->cache, block + offset);
  const int average = c.n ? c.motion / c.n : 0;
  if (cfg->OptRefMask16x16 == 0) {
    if (l.known && c.mask == 1 && c.n > 2) {
      const int p = lowres_choice(ctx);
      if (p > kListZeroChosen && p < cfg->RefMaskP16x16 * ctx->lambda + kListZeroChosen) return c.mask;
    }
    if (cfg->P16x16FastRefMask && c.n > 2 && average > 5) return c.mask;
    return kAllRefs;
  }
  if (l.known && c.n > 3 && l.inter_cost < cfg->OptRefMask16x16 && lowres_choice(ctx) > kListZeroChosen)
    return c.mask;
  return kAllRefs;
}

uint16_t ref_mask_8x8(const EncInter *ctx, int block) {
  const EncToolConfig *cfg = ctx->cfg;
  const MbCache *cache = ctx->cache;
  const LowresMbCosts &l = ctx->lowres;
  const MeBlock &whole = ctx->best16x16;
  const bool still = l.known && whole.cost < 300 * ctx->lambda && std::abs(l.mv.x) + std::abs(l.mv.y) < 2;
  if ((cfg->OptRefMaskScreen && ((l.known && l.inter_cost == 0) || still)) || (cfg->RefMaskMotionCheck && still))
    return 1;

  // Each neighbour counts only when its macroblock's class (left, top,
  // top-left, top-right, also for entries inside this macroblock) is 1..6.
  const uint8_t classes[4] = {cache->class_left, cache->class_top, cache->class_topleft, cache->class_topright};
  const int offsets[4] = {-1, -8, -9, -6};
  Counted c;
  for (int k = 0; k < 4; k++)
    if (classes[k] >= 1 && classes[k] <= 6) count(&c, cache, block + offsets[k]);

  const int mad = ctx->block_mad[ctx->cur_block8x8];
  if (cfg->OptRefMaskScreen2) {
    const bool keep = c.n > 0 && (whole.cost < 200 * cfg->LambdaTableQ7[ctx->qp] + cfg->OptRefMaskThresh ||
                                  (cfg->OptRefMaskScreen3 && mad < cfg->OptRefMaskScreen3) ||
                                  (cfg->OptRefMaskScreen4 && whole.ref == 0 && mad < cfg->OptRefMaskScreen4));
    return keep ? c.mask : kAllRefs;
  }
  // Both cost bounds, both activity bounds and two neighbours at least.
  const bool keep = c.n >= 2 && whole.cost < std::min(cfg->RefMaskCostTh1, cfg->RefMaskCostTh2) &&
                    inter_mb_mad(ctx) < std::min(cfg->RefMaskCntTh1, cfg->RefMaskCntTh2);
  if (whole.ref == 0 && whole.cost > cfg->RefMaskCostTh2) return 7;
  return keep ? c.mask : kAllRefs;
}

}  // namespace oriel_ns
