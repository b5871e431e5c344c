// Trellis quantisation over CABAC level costs. The levels of a block are
// coded from the last one back, and the context of each level depends only
// on how many levels of 1 and above 1 came before it (the level-context
// node), so one best path per node, walked from the last coefficient to the
// first, finds the cheapest choice of q or q - 1 for every coefficient.
#include "trellis.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "cabac_contexts.h"
#include "cabac_cost.h"
#include "common/dsp.h"
#include "common/quant_tables.h"
#include "common/scan_tables.h"

namespace oriel_ns {

const uint8_t kTrellisScanChromaDc[4] = {0, 1, 2, 3};

namespace {

// Scores from kUnreachable on mark nodes that no path reaches. Reachable
// scores start at kStartScore and stay below 2^61 (64 positions of at most
// 2^45 each), so candidates from unreachable nodes never win and need no test.
constexpr uint64_t kStartScore = uint64_t{1} << 60;
constexpr uint64_t kUnreachable = uint64_t{1} << 62;
constexpr uint64_t kNoCandidate = ~uint64_t{0};

// Distortion weights (1/256) by coefficient index: the squared norms of the
// inverse transform's basis functions, larger for the flatter ones.
constexpr int weight_class_4x4(int k) { return k & 1; }
constexpr int weight_class_8x8(int k) { return (k & 1) ? 1 : (k == 2 || k == 6) ? 2 : 0; }
constexpr uint16_t kWeight4x4ByClasses[3] = {800, 320, 128};  // by the number of odd frequencies
constexpr uint16_t kWeight8x8ByClasses[3][3] = {{256, 227, 410}, {227, 201, 363}, {410, 363, 656}};
template <int Len>
constexpr std::array<uint16_t, Len> weights() {
  std::array<uint16_t, Len> w{};
  for (int i = 0; i < Len; i++)
    w[i] = Len == 64 ? kWeight8x8ByClasses[weight_class_8x8(i >> 3)][weight_class_8x8(i & 7)]
                     : kWeight4x4ByClasses[weight_class_4x4(i >> 2) + weight_class_4x4(i & 3)];
  return w;
}
constexpr std::array<uint16_t, 16> kWeight4x4 = weights<16>();
constexpr std::array<uint16_t, 64> kWeight8x8 = weights<64>();

// A path tracks the states of the level contexts base + 0, 4, 8 and 9, one
// byte each in that order (its slot); the others any path reads at most once,
// from the block's initial states.
constexpr int tracked_slot(int inc) { return inc == 0 ? 0 : inc == 4 ? 1 : inc == 8 ? 2 : inc == 9 ? 3 : -1; }

// What the early phase's level-1 step takes from the node tables: from
// nodes 0..2 a level of 1 reads an untracked first-bin context and moves to
// the next node; from node 3 it reads a tracked one and stays.
constexpr int kNode3OneSlot = tracked_slot(kLevelOneInc[3]);
constexpr bool early_ones_as_tabled() {
  for (int n = 0; n < 3; n++)
    if (tracked_slot(kLevelOneInc[n]) >= 0 || kNodeAfterOne[n] != n + 1) return false;
  return kNode3OneSlot >= 0 && kNodeAfterOne[3] == 3;
}
static_assert(early_ones_as_tabled(), "one_early hard-codes these node moves");

uint64_t squared(int64_t d) { return static_cast<uint64_t>(d * d); }

// Magnitude that level m restores.
int64_t restored(int u, int m) { return (static_cast<int64_t>(u) * m + 128) >> 8; }

// The level tree keeps the non-zero levels only, each with its scan
// position and the entry of the path's next non-zero level towards the
// block end (entry 0: none); a path's zeros are the positions it skips.
constexpr int kTreeSize = 1024;  // 64 positions x 8 paths, with room to spare

// The inputs of one position with a plain level q >= 1.
struct Position {
  int pos;             // scan position
  int q;               // plain quantised magnitude
  int in;              // input coefficient
  int u;               // reconstruction multiplier
  uint64_t w;          // distortion weight
  bool dc_place;       // scan position 0 of a non-DC block
  uint64_t rate_sig0;  // rate of a significance flag 0
  int nonlast, last_flag;
};

// One best path per node, walked over the positions from the last coded one.
class Trellis {
 public:
  Trellis(const uint8_t *initial, int lambda, bool dc) : lambda_(static_cast<uint64_t>(lambda)), dc_(dc) {
    std::memcpy(initial_, initial, sizeof initial_);
    const uint32_t tracked = initial_[0] | initial_[4] << 8 | initial_[8] << 16 | uint32_t{initial_[9]} << 24;
    for (int n = 0; n < 8; n++) {
      score_[n] = kUnreachable;
      states_[n] = tracked;
      tree_of_[n] = 0;
    }
    score_[0] = kStartScore;
    for (int n = 0; n < 3; n++) first_one_[n] = cabac_state_cost(initial_[kLevelOneInc[n]], 0) + 256;
  }

  uint64_t rate(int bits) const { return (static_cast<uint64_t>(bits) * lambda_) >> 4; }
  bool early() const { return early_; }

  // A position whose plain level is 0, in the early phase: every path takes
  // 0 and nodes 1..3 pay the flag (node 0 codes nothing behind the last
  // level). In the late phase all live nodes pay it, which changes no
  // choice, so the caller skips those positions.
  void zero(uint64_t rate_sig0) {
    for (int n = 1; n <= 3; n++) score_[n] += rate_sig0;
  }

  void level(const Position &p) {
    if (!early_)
      general<false>(p);
    else if (p.q == 1)
      one_early(p);
    else
      general<true>(p);
    if (p.q >= 2) early_ = false;
  }

  // The cheapest path's levels at scan positions start..last into coefs with
  // the signs of the plain levels; false when the cheapest path codes nothing.
  bool finish(int16_t *coefs, const int16_t *levels, const uint8_t *scan, int start, int last) const {
    int winner = early_ ? 0 : 1;
    for (int n = winner + 1; n <= (early_ ? 3 : 7); n++)
      if (score_[n] < score_[winner]) winner = n;
    if (winner == 0) return false;
    for (int i = start; i <= last; i++) coefs[scan[i]] = 0;
    for (uint32_t e = tree_of_[winner]; e != 0; e = tree_[e] & 0x3ff) {
      const int level = static_cast<int>(tree_[e] >> 16), pos = static_cast<int>(tree_[e] >> 10 & 63);
      coefs[scan[pos]] = static_cast<int16_t>(levels[pos] < 0 ? -level : level);
    }
    return true;
  }

 private:
  // A path from node n that codes level m at the position.
  uint32_t append(int m, int pos, int n) {
    tree_[tree_size_] = static_cast<uint32_t>(m) << 16 | static_cast<uint32_t>(pos) << 10 | tree_of_[n];
    return tree_size_++;
  }

  uint64_t distortion(const Position &p, int m, bool only_level) const {
    if (only_level) {
      // The block's only level, at its DC place.
      const int sign = p.in < 0 ? -1 : 1;
      return squared(p.in - ((sign * restored(p.u, m) + 8) & ~int64_t{15})) * p.w;
    }
    return squared(std::abs(p.in) - restored(p.u, m)) * p.w;
  }

  // The early phase's common case: a level of 1 or 0 from nodes 0..3, whose
  // first bins read the initial states except node 3's (early_ones_as_tabled
  // checks these moves against the node tables). Offered in the general
  // order: every node's 0, then every node's 1.
  void one_early(const Position &p) {
    const uint64_t d0 = distortion(p, 0, false), d1 = distortion(p, 1, false);
    const uint64_t d1_first = p.dc_place && !dc_ ? distortion(p, 1, true) : d1;
    const uint64_t stay[4] = {score_[0] + d0, score_[1] + d0 + p.rate_sig0, score_[2] + d0 + p.rate_sig0,
                              score_[3] + d0 + p.rate_sig0};
    const uint8_t node3_one = slot(states_[3], kNode3OneSlot);
    const uint64_t one[4] = {score_[0] + d1_first + rate(p.last_flag + first_one_[0]),
                             score_[1] + d1 + rate(p.nonlast + first_one_[1]),
                             score_[2] + d1 + rate(p.nonlast + first_one_[2]),
                             score_[3] + d1 + rate(p.nonlast + cabac_state_cost(node3_one, 0) + 256)};
    // Node 3 from 2 or 3 (3 with its first-bin state moved by the 0 bin),
    // then 2 and 1 from the node below; node 0 stays.
    if (one[2] < stay[3] || one[3] < stay[3]) {
      const int n = one[3] < std::min(one[2], stay[3]) ? 3 : 2;
      score_[3] = one[n];
      if (n == 3)
        set_slot(&states_[3], kNode3OneSlot, cabac_tables.transition[node3_one][0]);
      else
        states_[3] = states_[2];
      tree_of_[3] = append(1, p.pos, n);
    } else {
      score_[3] = stay[3];
    }
    for (int t = 2; t >= 1; t--) {
      if (one[t - 1] < stay[t]) {
        score_[t] = one[t - 1];
        states_[t] = states_[t - 1];
        tree_of_[t] = append(1, p.pos, t - 1);
      } else {
        score_[t] = stay[t];
      }
    }
    score_[0] = stay[0];
  }

  // Candidates q - 1 and q from every live node, in that order and by node;
  // each target keeps the first of its cheapest.
  template <bool Early>
  void general(const Position &p) {
    constexpr int kFirst = Early ? 0 : 1, kLast = Early ? 3 : 7;
    uint64_t best[8];
    uint8_t from[8], which[8];  // source node and candidate (0: q - 1, 1: q) of each target's best
    std::fill(best, best + 8, kNoCandidate);
    auto offer = [&](int target, int n, int m, uint64_t candidate) {
      if (candidate < best[target]) {
        best[target] = candidate;
        from[target] = static_cast<uint8_t>(n);
        which[target] = static_cast<uint8_t>(m - (p.q - 1));
      }
    };
    for (int m = p.q - 1; m <= p.q; m++) {
      const uint64_t dist = distortion(p, m, false);
      const uint64_t dist_first = Early && p.dc_place && !dc_ ? distortion(p, m, true) : dist;
      if (m == 0) {
#pragma GCC unroll 8
        for (int n = kFirst; n <= kLast; n++)
          if (score_[n] < kUnreachable) offer(n, n, 0, score_[n] + dist + (n ? p.rate_sig0 : 0));
      } else if (m == 1) {
#pragma GCC unroll 8
        for (int n = kFirst; n <= kLast; n++) {
          if (score_[n] >= kUnreachable) continue;
          const int bits = (n == 0 ? p.last_flag : p.nonlast) + cabac_state_cost(state_of(n, kLevelOneInc[n]), 0) + 256;
          offer(kNodeAfterOne[n], n, 1, score_[n] + (n == 0 ? dist_first : dist) + rate(bits));
        }
      } else {
        const int row = std::min(m - 1, 14);
        const int suffix = m < 15 ? 0 : cabac_ueg_suffix_cost(0, static_cast<uint32_t>(m - 15));
#pragma GCC unroll 8
        for (int n = kFirst; n <= kLast; n++) {
          if (score_[n] >= kUnreachable) continue;
          const int bits = (n == 0 ? p.last_flag : p.nonlast) + cabac_state_cost(state_of(n, kLevelOneInc[n]), 1) +
                           cabac_unary_cost[row][state_of(n, kLevelRestInc[n])] + suffix;
          offer(kNodeAfterMore[n], n, m, score_[n] + (n == 0 ? dist_first : dist) + rate(bits));
        }
      }
    }
    uint64_t score[8];
    uint32_t states[8], tree_of[8];
    std::memcpy(states, states_, sizeof states);  // unreached nodes keep valid states
    std::memcpy(tree_of, tree_of_, sizeof tree_of);
    for (int t = 0; t < 8; t++) {
      score[t] = std::min(best[t], kUnreachable);
      if (best[t] == kNoCandidate) continue;
      const int n = from[t], m = p.q - 1 + which[t];
      states[t] = states_[n];
      tree_of[t] = tree_of_[n];
      if (m == 0) continue;
      tree_of[t] = append(m, p.pos, n);
      const int one_slot = tracked_slot(kLevelOneInc[n]);
      if (one_slot >= 0) set_slot(&states[t], one_slot, cabac_tables.transition[slot(states[t], one_slot)][m > 1]);
      const int rest_slot = tracked_slot(kLevelRestInc[n]);
      if (m >= 2 && rest_slot >= 0)
        set_slot(&states[t], rest_slot, cabac_unary_next[std::min(m - 1, 14)][slot(states[t], rest_slot)]);
    }
    std::memcpy(score_, score, sizeof score_);
    std::memcpy(states_, states, sizeof states_);
    std::memcpy(tree_of_, tree_of, sizeof tree_of_);
  }

  static uint8_t slot(uint32_t states, int s) { return static_cast<uint8_t>(states >> 8 * s); }
  static void set_slot(uint32_t *states, int s, uint8_t value) {
    *states = (*states & ~(0xffu << 8 * s)) | uint32_t{value} << 8 * s;
  }
  // The state node n reads for a level context increment.
  uint8_t state_of(int n, int inc) const {
    const int s = tracked_slot(inc);
    return s < 0 ? initial_[inc] : slot(states_[n], s);
  }

  uint8_t initial_[10];  // level contexts base + 0..9 at the start
  uint64_t lambda_;
  bool dc_;
  bool early_ = true;  // every level so far at most 1: only nodes 0..3 live
  int first_one_[3];   // first bin 0 (and sign) of a level 1 from nodes 0..2
  uint64_t score_[8];
  uint32_t states_[8];   // tracked states, a byte each
  uint32_t tree_of_[8];  // entry of the path's latest non-zero level
  uint32_t tree_[kTreeSize];
  uint32_t tree_size_ = 1;
};

template <int Len, bool Dc>
int trellis_kind(CabacCostState *state, int16_t *coefs, const uint16_t *mf, const uint16_t *bias,
                 const int32_t *unquant, const uint8_t *scan, int category, int lambda, int start) {
  const DspFunctions &d = g_dsp;
  int16_t input[Len];
  std::memcpy(input, coefs, sizeof input);
  int nonzero;
  if constexpr (Dc)
    nonzero = (Len == 16 ? d.quant_4x4_dc : d.quant_2x2_dc)(coefs, mf[0] >> 1, bias[0] << 1);
  else
    nonzero = (Len == 64 ? d.quant_8x8 : d.quant_4x4)(coefs, mf, bias);
  if (!nonzero) return 0;

  alignas(16) int16_t levels[Len];
  if constexpr (Len == 16)
    d.zigzag_scan_4x4(levels, coefs);
  else if constexpr (Len == 64)
    d.zigzag_scan_8x8(levels, coefs);
  else
    for (int i = 0; i < Len; i++) levels[i] = coefs[scan[i]];
  const int last = start + d.coeff_last[category](levels + start);

  constexpr bool kMap8x8 = Len == 64 && !Dc;
  const CabacBlockContexts &b = kCabacBlock[category];
  const uint8_t *ctx = state->ctx_states;
  Trellis trellis(ctx + b.level, lambda, Dc);
  for (int i = last; i >= start; i--) {
    const int pos = i - start;  // index in the coded list, which picks the contexts
    const int q = std::abs(levels[i]);
    if (q == 0 && !trellis.early()) continue;
    int sig0 = 0, nonlast = 0, last_flag = 0;
    if (pos != b.last_index) {
      const uint8_t sig = ctx[b.significant + (kMap8x8 ? kCabacSignificant8x8[pos] : pos)];
      const uint8_t lst = ctx[b.last + (kMap8x8 ? kCabacLast8x8[pos] : pos)];
      sig0 = cabac_state_cost(sig, 0);
      nonlast = cabac_state_cost(sig, 1) + cabac_state_cost(lst, 0);
      last_flag = cabac_state_cost(sig, 1) + cabac_state_cost(lst, 1);
    }
    if (q == 0) {
      trellis.zero(trellis.rate(sig0));
      continue;
    }
    const int index = scan[i];
    const int u = Dc ? 2 * unquant[0] : unquant[index];
    const uint64_t w = Dc ? 256 : Len == 64 ? kWeight8x8[index] : kWeight4x4[index];
    trellis.level(Position{i, q, input[index], u, w, i == 0, trellis.rate(sig0), nonlast, last_flag});
  }
  if (trellis.finish(coefs, levels, scan, start, last)) return 1;
  if (Len == 16 && !Dc) std::memset(coefs, 0, 16 * sizeof(int16_t));
  return 0;
}

}  // namespace

int trellis_quant_block(CabacCostState *state, int16_t *coefs, const uint16_t *mf, const uint16_t *bias,
                        const int32_t *unquant, const uint8_t *scan, int category, int lambda, int start, bool dc,
                        int len) {
  if (dc)
    return (len == 16 ? trellis_kind<16, true> : trellis_kind<4, true>)(state, coefs, mf, bias, unquant, scan, category,
                                                                        lambda, start);
  return (len == 64 ? trellis_kind<64, false> : trellis_kind<16, false>)(state, coefs, mf, bias, unquant, scan,
                                                                         category, lambda, start);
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
