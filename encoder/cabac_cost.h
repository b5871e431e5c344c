// CABAC bit-cost estimation: the writer's binarisations and context choices
// replayed on a copy of its context states, each bin adding its estimated
// cost in 1/256 bit instead of reaching a stream. Callers copy the writer's
// states in (cabac_cost_start), call the element costs in the writer's order,
// read cost_accum and weigh it with their own lambda.
#ifndef ORIEL_CABAC_COST_H
#define ORIEL_CABAC_COST_H

#include <cstdint>

#include "cabac.h"

namespace oriel_ns {

struct MbCache;

// Trellis lambdas by kind of block.
enum TrellisLambdaIndex { kTrellisLumaInter, kTrellisLumaIntra, kTrellisChromaInter, kTrellisChromaIntra };

struct CabacCostState {
  alignas(64) uint8_t ctx_states[1024];  // ctxIdx 0..459 copied from the writer
  MbCache *cache;
  int32_t cost_accum;         // 1/256 bit
  int32_t trellis_lambda[4];  // by TrellisLambdaIndex
};

// Cost of coding bin b in state s: entry s ^ b (even the MPS, odd the LPS).
extern const uint16_t cabac_bin_cost_table[128];
// Runs of bins on one context, by row r and start state: row 0 no bin, rows
// 1..13 r - 1 one-bins and a zero-bin, row 14 thirteen one-bins; the cost
// includes 256 for a sign bit.
extern uint16_t cabac_unary_cost[15][128];
extern uint8_t cabac_unary_next[15][128];
// Five one-bins on one context plus a sign bit.
extern uint16_t cabac_mvd_cut_cost[128];
extern uint8_t cabac_mvd_cut_next[128];

// Builds the run tables once per process; concurrent callers return when
// they are complete.
void cabac_cost_tables_init();

// Starts an estimate: the writer's 460 context states, a zero cost.
void cabac_cost_start(CabacCostState *s, const uint8_t *writer_states);
// The same for an estimate that reads only contexts first..end - 1.
void cabac_cost_start_contexts(CabacCostState *s, const uint8_t *writer_states, int first, int end);

// The four trellis lambdas of a macroblock at its luma and chroma QP.
void set_trellis_lambdas(CabacCostState *s, int luma_qp, int chroma_qp);

// Bits of the unsigned Exp-Golomb code of x - 1 (x >= 1).
int exp_golomb_length(uint32_t x);

// Bin costs on a state byte held elsewhere; the first form also moves it.
inline int cabac_state_cost(uint8_t state, int bin) { return cabac_bin_cost_table[state ^ bin]; }
inline int cabac_state_cost_update(uint8_t *state, int bin) {
  const int cost = cabac_bin_cost_table[*state ^ bin];
  *state = cabac_tables.transition[*state][bin];
  return cost;
}

inline void cabac_cost_decision(CabacCostState *s, int ctx, int bin) {
  s->cost_accum += cabac_state_cost_update(&s->ctx_states[ctx], bin);
}
inline void cabac_cost_decision_noup(CabacCostState *s, int ctx, int bin) {
  s->cost_accum += cabac_state_cost(s->ctx_states[ctx], bin);
}
inline void cabac_cost_bypass(CabacCostState *s) { s->cost_accum += 256; }
inline void cabac_cost_terminal(CabacCostState *s) { s->cost_accum += 7; }
// Cost (1/256 bit) of the bypass suffix of an order-k Exp-Golomb code of v.
inline int cabac_ueg_suffix_cost(int k, uint32_t v) { return 256 * (exp_golomb_length(v + (1u << k)) - k); }
inline void cabac_cost_ueg_suffix(CabacCostState *s, int k, uint32_t v) { s->cost_accum += cabac_ueg_suffix_cost(k, v); }

// Macroblock header elements, from the cache linked to the state.
// Intra mb_type (slice type 2 I, 0 P with its prefix bin) and, for I 4x4 and
// I 8x8 with the 8x8 transform enabled, transform_size_8x8_flag.
void cabac_cost_mb_type(CabacCostState *s, int slice_type, int neighbour_flags, int transform_8x8_enabled);
void cabac_cost_mb_type_intra(CabacCostState *s, int c0, const uint8_t rest[5]);
// P type, sub-types, reference indices (ref_count above 1) and vector
// differences of every partition.
void cabac_cost_p_mb_type(CabacCostState *s, int ref_count);
void cabac_cost_sub_mb_type(CabacCostState *s, int sub_type);
void cabac_cost_intra_pred_mode(CabacCostState *s, int predicted, int mode);
void cabac_cost_chroma_pred_mode(CabacCostState *s, int neighbour_flags);
void cabac_cost_cbp_luma(CabacCostState *s);
void cabac_cost_cbp_chroma(CabacCostState *s);
void cabac_cost_qp_delta(CabacCostState *s);
void cabac_cost_transform_8x8_flag(CabacCostState *s, int ctx_inc, int flag);
// ref_idx of the 8x8 block (0..3) that holds the partition's first 4x4 block.
void cabac_cost_ref_idx(CabacCostState *s, int block8);

// Vector difference of the partition whose first 4x4 block is cell k of the
// six-column mvd grid and entry i of the eight-column vector grid, width4 x
// height4 blocks; records min(|mvd|, 66) per component for later partitions.
void cabac_cost_mvd(CabacCostState *s, int k, int i, int width4, int height4, bool no_top_right);
inline void cabac_cost_mvd_8x16(CabacCostState *s, int k, int i) { cabac_cost_mvd(s, k, i, 2, 4, false); }
// The sub-partitions of one 8x8 block (0..3) by its sub-type.
void cabac_cost_mvd_sub(CabacCostState *s, int block8, int sub_type);
// One component (ctx_inc from the neighbours' sum); return min(|mvd|, 66).
int cabac_cost_mvd_x(CabacCostState *s, int mvd, int ctx_inc);
int cabac_cost_mvd_y(CabacCostState *s, int mvd, int ctx_inc);

// Residual blocks. Levels in scan order: AC blocks from their first coded
// index (the DC place left out), as the writer reads them.
// Significance map, last flags, level prefixes, suffixes and signs of one
// block with a non-zero level; returns the cost it added.
int cabac_cost_residual(CabacCostState *s, int category, const int16_t *levels, bool is_8x8);
// coded_block_flag of the plane's DC block (1 luma, bit 22 of its nz_mask)
// and its levels when coded; an absent neighbour counts as unavailable_value.
void cabac_cost_dc_block(CabacCostState *s, int category, int plane, int unavailable_value, const int16_t *levels);
// coded_block_flag of the 4x4 block at bit block_pos of the plane's nz_mask
// and its levels when coded.
void cabac_cost_ac_block(CabacCostState *s, int category, int block_pos, int plane, bool intra, const int16_t *levels);
int cabac_cbf_ctx_dc(const CabacCostState *s, int category, int plane, int unavailable_value);
int cabac_cbf_ctx_ac(const CabacCostState *s, int category, int block_pos, int plane, bool intra);

}  // namespace oriel_ns

#endif
