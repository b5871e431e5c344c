// Bit estimates of random I and P macroblocks against the bits the CABAC
// writer spends on them: the estimate replays every element of the
// macroblock in the writer's order on a copy of the writer's states.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "cabac_contexts.h"
#include "cabac_cost.h"
#include "common/dsp.h"
#include "entropy_random_stream.h"
#include "intra_support.h"
#include "mb_syntax_common.h"

using namespace oriel_ns;

namespace {

void cost_luma_residual(CabacCostState *s, const MbCache *c, const int16_t *levels) {
  const bool intra = is_intra_type(c->mb_type);
  if (c->mb_type == kMbI16x16) {
    cabac_cost_dc_block(s, CAT_LUMA_DC, 0, 1, levels);
    if (c->cbp_luma != 0)
      for (int n = 0; n < 16; n++)
        cabac_cost_ac_block(s, CAT_LUMA_AC, block_nz_bit_table[n], 0, true, levels + 17 + 16 * n);
    return;
  }
  for (int b = 0; b < 4; b++) {
    if (!((c->cbp_luma >> b) & 1)) continue;
    if (c->transform_8x8) {
      cabac_cost_residual(s, CAT_LUMA_8x8, levels + 64 * b, true);
      continue;
    }
    for (int n = 4 * b; n < 4 * b + 4; n++)
      cabac_cost_ac_block(s, CAT_LUMA_4x4, block_nz_bit_table[n], 0, intra, levels + 16 * n);
  }
}

void cost_chroma_residual(CabacCostState *s, const MbCache *c, SwapBuffer *swap, const PartitionTree *tree) {
  const bool intra = is_intra_type(c->mb_type);
  for (int plane = 1; plane < 3; plane++)
    cabac_cost_dc_block(s, CAT_CHROMA_DC, plane, intra, decided_chroma_levels(swap, tree, plane));
  if (c->cbp_chroma != 2) return;
  for (int plane = 1; plane < 3; plane++)
    for (int j = 0; j < 4; j++)
      cabac_cost_ac_block(s, CAT_CHROMA_AC, block_nz_bit_table[j], plane, intra,
                          decided_chroma_levels(swap, tree, plane) + 5 + 16 * j);
}

// The whole macroblock, skip flag included, in the writer's order.
int estimate(EncMb &mb, const CabacWriter &w, int slice_type, bool skip) {
  CabacCostState *s = mb.cost;
  const MbCache *c = mb.cache;
  const int t8x8_mode = mb.pps->transform_8x8_mode_flag;
  cabac_cost_start(s, w.states);
  if (slice_type == kSliceP) cabac_cost_decision(s, kCtxSkipP + mb.skip_ctx, skip);
  if (skip) return s->cost_accum;
  if (is_intra_type(c->mb_type)) {
    cabac_cost_mb_type(s, slice_type, mb.neighbour_flags, t8x8_mode);
    if (c->mb_type != kMbI16x16) {
      const bool is_8x8 = c->mb_type == kMbI8x8;
      const PartitionTree *tree = mb.partition_tree;
      for (int b = 0; b < (is_8x8 ? 4 : 16); b++) {
        const IntraModeChoice m =
            intra_mode_choice(c, tree->records[(is_8x8 ? tree->first_8x8 : tree->first_4x4) + b].grid6, is_8x8);
        cabac_cost_intra_pred_mode(s, m.predicted, m.mode);
      }
    }
    cabac_cost_chroma_pred_mode(s, mb.neighbour_flags);
  } else {
    cabac_cost_p_mb_type(s, w.reflists->count[0]);
  }
  if (c->mb_type != kMbI16x16) {
    cabac_cost_cbp_luma(s);
    cabac_cost_cbp_chroma(s);
  }
  if (t8x8_mode && transform_8x8_eligible(c) && c->cbp_luma != 0)
    cabac_cost_transform_8x8_flag(s, c->transform_8x8_ctx, c->transform_8x8);
  if (c->cbp_luma == 0 && c->cbp_chroma == 0 && c->mb_type != kMbI16x16) return s->cost_accum;
  cabac_cost_qp_delta(s);
  cost_luma_residual(s, c, decided_luma_levels(mb.swap, mb.partition_tree));
  if (c->cbp_chroma != 0) cost_chroma_residual(s, c, mb.swap, mb.partition_tree);
  return s->cost_accum;
}

// The ideal cost of the bins that reach the coder slots (decisions at the
// writer's own states, bypass and terminating bins) and the bits those calls
// produced; Exp-Golomb suffixes go into the coder in groups, not through the
// bypass slot, and are the rest of a macroblock's bits.
struct SlotLedger {
  int64_t cost = 0;
  int bits = 0;
};
SlotLedger g_ledger;
DspFunctions g_real;

template <typename Call>
void account(CabacCoder *c, int64_t cost, Call call) {
  const int before = cabac_bits_written(c);
  call();
  g_ledger.cost += cost;
  g_ledger.bits += cabac_bits_written(c) - before;
}
void ledger_decision(CabacCoder *c, int ctx, int bin, uint8_t *states) {
  account(c, cabac_bin_cost_table[states[ctx] ^ bin], [&] { g_real.cabac_encode_decision(c, ctx, bin, states); });
}
void ledger_bypass(CabacCoder *c, int mask) {
  account(c, 256, [&] { g_real.cabac_encode_bypass(c, mask); });
}
void ledger_terminal(CabacCoder *c) {
  account(c, 7, [&] { g_real.cabac_encode_terminal(c); });
}

bool has_8x8_residual(const MbCache *c) { return c->transform_8x8 && c->cbp_luma != 0; }

struct Totals {
  double estimated = 0, written = 0;  // bits
  int macroblocks = 0;
};

// Every element of a macroblock costs exactly what its bins cost at the
// writer's states: a bin that skips its update is never read again by the
// same macroblock. Only the significance maps of 8x8 blocks, whose contexts
// several positions share, are walked in another order than the writer's.
TEST(EntropyCost, EstimatesOfRandomMacroblocksMatchTheWrittenBits) {
  build_portable_dsp();
  g_real.cabac_encode_decision = g_dsp.cabac_encode_decision;
  g_real.cabac_encode_bypass = g_dsp.cabac_encode_bypass;
  g_real.cabac_encode_terminal = g_dsp.cabac_encode_terminal;
  g_dsp.cabac_encode_decision = ledger_decision;
  g_dsp.cabac_encode_bypass = ledger_bypass;
  g_dsp.cabac_encode_terminal = ledger_terminal;

  Totals intra_slices, p_slices;
  int unequal_repeats = 0, exact = 0, inexact = 0;
  MacroblockHooks hooks;
  int pending = 0;
  hooks.before = [&](EncMb &mb, const CabacWriter &w, int slice_type, bool skip) {
    pending = estimate(mb, w, slice_type, skip);
    // The estimate changes only its own copy of the states (and records the
    // vector differences it codes, the same way each time).
    if (estimate(mb, w, slice_type, skip) != pending) unequal_repeats++;
    g_ledger = SlotLedger{};
  };
  hooks.after = [&](EncMb &mb, int slice_type, bool, int bits) {
    if (!has_8x8_residual(mb.cache)) {
      const int64_t ideal = g_ledger.cost + 256 * int64_t{bits - g_ledger.bits};
      if (pending == ideal) {
        exact++;
      } else if (inexact++ == 0) {
        ADD_FAILURE() << "macroblock type " << int(mb.cache->mb_type) << " at " << mb.mb_x << "," << mb.mb_y
                      << ": estimate " << pending << ", bins " << ideal;
      }
    }
    Totals &t = slice_type == kSliceI ? intra_slices : p_slices;
    t.estimated += pending / 256.0;
    t.written += bits;
    t.macroblocks++;
  };
  for (uint32_t seed = 1; seed <= 4; seed++)
    for (int idc = 0; idc < 3; idc++)
      encode_random(seed * 3 + static_cast<uint32_t>(idc), 4, Entropy{true, idc}, hooks);
  g_dsp.cabac_encode_decision = g_real.cabac_encode_decision;
  g_dsp.cabac_encode_bypass = g_real.cabac_encode_bypass;
  g_dsp.cabac_encode_terminal = g_real.cabac_encode_terminal;

  EXPECT_EQ(unequal_repeats, 0);
  EXPECT_EQ(inexact, 0) << "of " << exact + inexact << " macroblocks without 8x8 blocks";
  for (const Totals *t : {&intra_slices, &p_slices}) {
    const char *what = t == &intra_slices ? "I slices" : "P slices";
    std::printf("%s: %d macroblocks, %.0f bits written, %.0f estimated\n", what, t->macroblocks, t->written,
                t->estimated);
    ASSERT_GT(t->macroblocks, 100) << what;
    EXPECT_LT(std::fabs(t->estimated - t->written), 0.01 * t->written) << what;
  }
}

}  // namespace
