// Estimated bits of residual blocks: coded_block_flag with its neighbour
// context, significance map, last flags and level magnitudes. The levels
// are walked from the last one back, as the level contexts depend on the
// levels already coded; runs of bins on one context cost one table look-up.
#include <cstdlib>

#include "cabac_contexts.h"
#include "cabac_cost.h"
#include "common/dsp.h"
#include "mb_context_types.h"

namespace oriel_ns {
namespace {

int code_at(uint64_t mask, int bit) { return static_cast<int>((mask >> bit) & 3); }

int cbf_ctx_ac(uint64_t mask, int category, int block_pos, bool intra) {
  return kCabacBlock[category].coded_flag + cabac_block_cbf_inc(mask, block_pos, intra);
}

// The bins of one block on the states at st, summed in a local so that the
// state stores (bytes, which may alias anything) do not force the sum
// through memory after each bin; the context bases and tables are held in
// locals for the same reason.
template <bool Is8x8>
int residual_bits(uint8_t *st, int category, const int16_t *levels) {
  const CabacBlockContexts &b = kCabacBlock[category];
  uint8_t *const significant = st + b.significant;
  uint8_t *const last_flags = st + b.last;
  uint8_t *const level_states = st + b.level;
  const uint16_t *const cost = cabac_bin_cost_table;
  const uint8_t(*const next)[2] = cabac_tables.transition;
  int bits = 0;
  auto bin = [&](uint8_t &state, int value) {
    bits += cost[state ^ value];
    state = next[state][value];
  };
  auto significant_state = [&](int i) -> uint8_t & { return significant[Is8x8 ? kCabacSignificant8x8[i] : i]; };
  auto last_state = [&](int i) -> uint8_t & { return last_flags[Is8x8 ? kCabacLast8x8[i] : i]; };
  // Prefix bins after the first of a level above 1 on one context, its
  // Exp-Golomb suffix and its sign.
  auto level_run = [&](uint8_t &state, int a) {
    const int row = a <= 14 ? a - 1 : 14;
    bits += cabac_unary_cost[row][state];
    state = cabac_unary_next[row][state];
    if (a >= 15) bits += cabac_ueg_suffix_cost(0, static_cast<uint32_t>(a - 15));
  };

  const int last = g_dsp.coeff_last[category](levels);
  if (last != (Is8x8 ? 63 : b.last_index)) {
    bin(significant_state(last), 1);
    bin(last_state(last), 1);
  }
  int a = std::abs(levels[last]);
  int node;
  if (a == 1) {
    bin(level_states[kLevelOneInc[0]], 0);
    bits += 256;
    node = kNodeAfterOne[0];
  } else {
    bin(level_states[kLevelOneInc[0]], 1);
    level_run(level_states[kLevelRestInc[0]], a);
    node = kNodeAfterMore[0];
  }
  for (int i = last - 1; i >= 0; i--) {
    const int level = levels[i];
    if (level == 0) {
      bin(significant_state(i), 0);
      continue;
    }
    bin(significant_state(i), 1);
    bin(last_state(i), 0);
    a = std::abs(level);
    bin(level_states[kLevelOneInc[node]], a > 1);
    if (a == 1) {
      bits += 256;
      node = kNodeAfterOne[node];
    } else {
      level_run(level_states[kLevelRestInc[node]], a);
      node = kNodeAfterMore[node];
    }
  }
  return bits;
}

}  // namespace

int cabac_cost_residual(CabacCostState *s, int category, const int16_t *levels, bool is_8x8) {
  const int bits = is_8x8 ? residual_bits<true>(s->ctx_states, category, levels)
                          : residual_bits<false>(s->ctx_states, category, levels);
  s->cost_accum += bits;
  return bits;
}

int cabac_cbf_ctx_dc(const CabacCostState *s, int category, int plane, int unavailable_value) {
  return kCabacBlock[category].coded_flag + cabac_dc_cbf_inc(s->cache, 8 + plane, unavailable_value);
}

int cabac_cbf_ctx_ac(const CabacCostState *s, int category, int block_pos, int plane, bool intra) {
  return cbf_ctx_ac(s->cache->nz_mask[plane], category, block_pos, intra);
}

void cabac_cost_dc_block(CabacCostState *s, int category, int plane, int unavailable_value, const int16_t *levels) {
  const int coded = (s->cache->nz_mask[plane] >> kNzDcBit) & 1;
  cabac_cost_decision(s, cabac_cbf_ctx_dc(s, category, plane, unavailable_value), coded);
  if (coded) cabac_cost_residual(s, category, levels, false);
}

void cabac_cost_ac_block(CabacCostState *s, int category, int block_pos, int plane, bool intra, const int16_t *levels) {
  const uint64_t mask = s->cache->nz_mask[plane];
  const int coded = code_at(mask, block_pos) != 0;
  cabac_cost_decision(s, cbf_ctx_ac(mask, category, block_pos, intra), coded);
  if (coded) cabac_cost_residual(s, category, levels, false);
}

}  // namespace oriel_ns
