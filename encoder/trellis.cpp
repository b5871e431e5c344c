// Trellis quantisation over CABAC level costs. The levels of a block are
// coded from the last one back, and the context of each level depends only
// on how many levels of 1 and above 1 came before it (the level-context
// node), so one best path per node, walked from the last coefficient to the
// first, finds the cheapest choice of q or q - 1 for every coefficient.
#include "trellis.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cabac_contexts.h"
#include "cabac_cost.h"
#include "common/dsp.h"
#include "common/quant_tables.h"
#include "common/scan_tables.h"

namespace oriel_ns {

const uint8_t kTrellisScanChromaDc[4] = {0, 1, 2, 3};

namespace {

constexpr uint64_t kUnreachable = ~uint64_t{0};
constexpr uint64_t kStartScore = uint64_t{1} << 60;
constexpr int kTreeSize = 1024;

// Distortion weights (1/256) by coefficient index: the squared norms of the
// inverse transform's basis functions, larger for the flatter ones.
constexpr int weight_class_4x4(int k) { return k & 1; }
constexpr int weight_class_8x8(int k) { return (k & 1) ? 1 : (k == 2 || k == 6) ? 2 : 0; }
constexpr uint16_t kWeight4x4ByClasses[3] = {800, 320, 128};  // by the number of odd frequencies
constexpr uint16_t kWeight8x8ByClasses[3][3] = {{256, 227, 410}, {227, 201, 363}, {410, 363, 656}};
int weight_4x4(int index) { return kWeight4x4ByClasses[weight_class_4x4(index >> 2) + weight_class_4x4(index & 3)]; }
int weight_8x8(int index) { return kWeight8x8ByClasses[weight_class_8x8(index >> 3)][weight_class_8x8(index & 7)]; }

// Which of a node's four tracked states holds a level context increment;
// -1 for the contexts that any path reads at most once (block copy).
int tracked_slot(int inc) {
  switch (inc) {
    case 0:
      return 0;
    case 4:
      return 1;
    case 8:
      return 2;
    case 9:
      return 3;
    default:
      return -1;
  }
}

uint64_t squared(int64_t d) { return static_cast<uint64_t>(d * d); }

// Magnitude that level m restores.
int64_t restored(int u, int m) { return (static_cast<int64_t>(u) * m + 128) >> 8; }

struct Search {
  uint8_t initial[10];  // level contexts base + 0..9 at the start
  uint64_t lambda;
  uint32_t tree[kTreeSize];
  int tree_size;

  uint8_t level_state(const TrellisNode &n, int inc) const {
    const int slot = tracked_slot(inc);
    return slot < 0 ? initial[inc] : n.states[slot];
  }
  int append(uint32_t level, int next) {
    tree[tree_size] = level << 16 | static_cast<uint32_t>(next);
    return tree_size++;
  }
  uint64_t rate(int bits) const { return (static_cast<uint64_t>(bits) * lambda) >> 4; }

  // Bits of level m >= 1 from node n (flag: significance and last flags).
  int level_bits(const TrellisNode &n, int node, int m, int flag) const {
    const uint8_t one = level_state(n, kLevelOneInc[node]);
    if (m == 1) return flag + cabac_state_cost(one, 0) + 256;
    const int row = std::min(m - 1, 14);
    const int suffix = m < 15 ? 0 : 256 * exp_golomb_length(static_cast<uint32_t>(m - 14));
    return flag + cabac_state_cost(one, 1) + cabac_unary_cost[row][level_state(n, kLevelRestInc[node])] + suffix;
  }

  // The source's tracked states after coding level m >= 1 from node n.
  void advance_states(TrellisNode *target, const TrellisNode &source, int node, int m) const {
    std::memcpy(target->states, source.states, sizeof target->states);
    const int one_slot = tracked_slot(kLevelOneInc[node]);
    const uint8_t one = level_state(source, kLevelOneInc[node]);
    if (one_slot >= 0) target->states[one_slot] = cabac_tables.transition[one][m > 1];
    if (m < 2) return;
    const int rest_slot = tracked_slot(kLevelRestInc[node]);
    if (rest_slot >= 0)
      target->states[rest_slot] = cabac_unary_next[std::min(m - 1, 14)][level_state(source, kLevelRestInc[node])];
  }
};

}  // namespace

int trellis_quant_block(CabacCostState *state, int16_t *coefs, const uint16_t *mf, const uint16_t *bias,
                        const int32_t *unquant, const uint8_t *scan, int category, int lambda, int start, bool dc,
                        int len) {
  const DspFunctions &d = g_dsp;
  int16_t input[64];
  std::memcpy(input, coefs, sizeof(int16_t) * len);
  int nonzero;
  if (dc)
    nonzero = (len == 16 ? d.quant_4x4_dc : d.quant_2x2_dc)(coefs, mf[0] >> 1, bias[0] << 1);
  else
    nonzero = (len == 64 ? d.quant_8x8 : d.quant_4x4)(coefs, mf, bias);
  if (!nonzero) return 0;

  alignas(16) int16_t levels[64];
  if (len == 16)
    d.zigzag_scan_4x4(levels, coefs);
  else if (len == 64)
    d.zigzag_scan_8x8(levels, coefs);
  else
    for (int i = 0; i < len; i++) levels[i] = coefs[scan[i]];
  const int last = start + d.coeff_last[category](levels + start);

  const CabacBlockContexts &b = kCabacBlock[category];
  const uint8_t *ctx = state->ctx_states;
  const bool map_8x8 = len == 64 && !dc;
  auto significant_ctx = [&](int pos) { return b.significant + (map_8x8 ? kCabacSignificant8x8[pos] : pos); };
  auto last_ctx = [&](int pos) { return b.last + (map_8x8 ? kCabacLast8x8[pos] : pos); };
  auto weight = [&](int index) { return dc ? 256 : len == 64 ? weight_8x8(index) : weight_4x4(index); };
  auto unquant_at = [&](int index) { return dc ? 2 * unquant[0] : unquant[index]; };

  Search s;
  std::memcpy(s.initial, ctx + b.level, sizeof s.initial);
  s.lambda = static_cast<uint64_t>(lambda);
  s.tree[0] = 0;
  s.tree_size = 1;

  TrellisNode *cur = state->trellis_nodes[0];
  TrellisNode *prev = state->trellis_nodes[1];
  for (int n = 0; n < 8; n++) cur[n] = TrellisNode{kUnreachable, 0, {}};
  cur[0].score = kStartScore;
  const uint8_t tracked_initial[4] = {s.initial[0], s.initial[4], s.initial[8], s.initial[9]};
  std::memcpy(cur[0].states, tracked_initial, 4);

  bool early = true;  // every level so far at most 1: only nodes 0..3 live
  for (int i = last; i >= start; i--) {
    const int pos = i - start;  // index in the coded list, which picks the contexts
    const int q = std::abs(levels[i]);
    int sig0 = 0, nonlast = 0, last_flag = 0;
    if (pos != b.last_index) {
      const uint8_t sig = ctx[significant_ctx(pos)], lst = ctx[last_ctx(pos)];
      sig0 = cabac_state_cost(sig, 0);
      nonlast = cabac_state_cost(sig, 1) + cabac_state_cost(lst, 0);
      last_flag = cabac_state_cost(sig, 1) + cabac_state_cost(lst, 1);
    }
    const int first_live = early ? 0 : 1, last_live = early ? 3 : 7;
    if (q == 0) {
      // The zero level's distortion is the same on every path, and in the
      // late phase so is its flag; node 0 codes nothing behind the last level.
      for (int n = 1; n <= last_live; n++) {
        if (cur[n].score == kUnreachable) continue;
        if (early) cur[n].score += s.rate(sig0);
        cur[n].tree_index = s.append(0, cur[n].tree_index);
      }
      continue;
    }

    std::swap(cur, prev);
    for (int n = 0; n < 8; n++) cur[n].score = kUnreachable;
    const int index = scan[i];
    const int in = input[index];
    const int u = unquant_at(index);
    const uint64_t w = static_cast<uint64_t>(weight(index));
    for (int m = q - 1; m <= q; m++) {
      const uint64_t distortion = squared(std::abs(in) - restored(u, m)) * w;
      for (int n = first_live; n <= last_live; n++) {
        const TrellisNode &src = prev[n];
        if (src.score == kUnreachable) continue;
        if (m == 0) {
          // Node 0 stays empty at no cost and needs no tree entry.
          const uint64_t score = src.score + distortion + (n ? s.rate(sig0) : 0);
          if (score < cur[n].score) {
            cur[n] = src;
            cur[n].score = score;
            if (n) cur[n].tree_index = s.append(0, src.tree_index);
          }
          continue;
        }
        uint64_t dist = distortion;
        if (n == 0 && i == 0 && !dc) {
          // The block's only level, at its DC place.
          const int sign = in < 0 ? -1 : 1;
          dist = squared(in - ((sign * restored(u, m) + 8) & ~int64_t{15})) * w;
        }
        const int target = m == 1 ? kNodeAfterOne[n] : kNodeAfterMore[n];
        const int bits = s.level_bits(src, n, m, n == 0 ? last_flag : nonlast);
        const uint64_t score = src.score + dist + s.rate(bits);
        if (score < cur[target].score) {
          s.advance_states(&cur[target], src, n, m);
          cur[target].score = score;
          cur[target].tree_index = s.append(static_cast<uint32_t>(m), src.tree_index);
        }
      }
    }
    if (q >= 2) early = false;
  }

  int winner = early ? 0 : 1;
  for (int n = winner + 1; n <= (early ? 3 : 7); n++)
    if (cur[n].score < cur[winner].score) winner = n;
  if (winner == 0) {
    if (len == 16 && !dc) std::memset(coefs, 0, 16 * sizeof(int16_t));
    return 0;
  }
  int entry = cur[winner].tree_index;
  for (int i = start; i <= last; i++) {
    const int level = static_cast<int>(s.tree[entry] >> 16);
    coefs[scan[i]] = static_cast<int16_t>(levels[i] < 0 ? -level : level);
    entry = static_cast<int>(s.tree[entry] & 0xffff);
  }
  return 1;
}

int trellis_quant_4x4(CabacCostState *state, int16_t coefs[16], int category, int list, int qp, int lambda_index) {
  const bool ac = category == CAT_LUMA_AC || category == CAT_CHROMA_AC;
  return trellis_quant_block(state, coefs, quant4_mf[list][qp], quant4_bias0[list][qp], unquant4_mf[list][qp],
                             scan_tables::kScan4.pos, category, state->trellis_lambda[lambda_index], ac ? 1 : 0, false,
                             16);
}

int trellis_quant_8x8(CabacCostState *state, int16_t coefs[64], int table_set, int qp, int lambda_index) {
  return trellis_quant_block(state, coefs, quant8_mf[table_set][qp], quant8_bias0[table_set][qp],
                             unquant8_mf[table_set][qp], scan_tables::kScan8.pos, CAT_LUMA_8x8,
                             state->trellis_lambda[lambda_index], 0, false, 64);
}

int trellis_quant_luma_dc(CabacCostState *state, int16_t dc[16], int qp) {
  constexpr int kIntraLuma = 0;
  return trellis_quant_block(state, dc, quant4_mf[kIntraLuma][qp], quant4_bias0[kIntraLuma][qp],
                             unquant4_mf[kIntraLuma][qp], scan_tables::kScan4.pos, CAT_LUMA_DC,
                             state->trellis_lambda[kTrellisLumaIntra], 0, true, 16);
}

int trellis_quant_chroma_dc(CabacCostState *state, int16_t dc[4], int list, int qp, int lambda_index) {
  return trellis_quant_block(state, dc, quant4_mf[list][qp], quant4_bias0[list][qp], unquant4_mf[list][qp],
                             kTrellisScanChromaDc, CAT_CHROMA_DC, state->trellis_lambda[lambda_index], 0, true, 4);
}

}  // namespace oriel_ns
