// Tables of the bit-cost estimate: the cost of one bin per state, and the
// cost and end state of runs of bins on one context, built once per process.
#include <cstring>
#include <mutex>

#include "bitwriter.h"
#include "cabac_cost.h"
#include "mb_context.h"

namespace oriel_ns {

// round(256 x -log2(p)) with p the probability of the bin in the state
// (p_LPS = 0.5 x ((0.01875 / 0.5)^(1/63))^pStateIdx), except entry 123,
// which holds 295 where the rule gives 294.
const uint16_t cabac_bin_cost_table[128] = {
    7,    1469, 7,    1449, 8,    1430, 8,    1411, 9,    1392, 9,    1372, 10,   1353, 10,   1334, 11,   1315, 11,
    1295, 12,   1276, 12,   1257, 13,   1238, 14,   1218, 15,   1199, 15,   1180, 16,   1161, 17,   1141, 18,   1122,
    19,   1103, 20,   1084, 21,   1064, 22,   1045, 24,   1026, 25,   1007, 26,   987,  28,   968,  29,   949,  31,
    930,  33,   910,  35,   891,  37,   872,  39,   853,  41,   833,  43,   814,  46,   795,  48,   776,  51,   756,
    54,   737,  57,   718,  60,   699,  64,   679,  68,   660,  72,   641,  76,   622,  80,   602,  85,   583,  90,
    564,  96,   545,  102,  525,  108,  506,  115,  487,  122,  468,  130,  448,  139,  429,  148,  410,  157,  391,
    168,  371,  180,  352,  192,  333,  206,  314,  221,  295,  238,  275,  256,  256,
};

uint16_t cabac_unary_cost[15][128];
uint8_t cabac_unary_next[15][128];
uint16_t cabac_mvd_cut_cost[128];
uint8_t cabac_mvd_cut_next[128];

namespace {

// Cost and end state of `ones` one-bins, then `zeros` zero-bins, plus a sign.
void run_of_bins(int state, int ones, int zeros, uint16_t *cost, uint8_t *end) {
  uint8_t s = static_cast<uint8_t>(state);
  int c = 256;
  for (int i = 0; i < ones; i++) c += cabac_state_cost_update(&s, 1);
  for (int i = 0; i < zeros; i++) c += cabac_state_cost_update(&s, 0);
  *cost = static_cast<uint16_t>(c);
  *end = s;
}

void build_run_tables() {
  for (int r = 0; r < 15; r++)
    for (int s = 0; s < 128; s++) {
      const int ones = r >= 2 ? r - 1 : 0;
      const int zeros = r >= 1 && r <= 13 ? 1 : 0;
      run_of_bins(s, ones, zeros, &cabac_unary_cost[r][s], &cabac_unary_next[r][s]);
    }
  for (int s = 0; s < 128; s++) run_of_bins(s, 5, 0, &cabac_mvd_cut_cost[s], &cabac_mvd_cut_next[s]);
}

}  // namespace

// Encoders open on any thread: the guard makes a second opener wait until the
// tables are complete rather than see them half built.
void cabac_cost_tables_init() {
  static std::once_flag once;
  std::call_once(once, build_run_tables);
}

// Values from 256 on take the length of their high byte plus 16 (exact up to 65535).
int exp_golomb_length(uint32_t x) { return x < 256 ? ue_size_table[x] : ue_size_table[x >> 8] + 16; }

void cabac_cost_start(CabacCostState *s, const uint8_t *writer_states) {
  std::memcpy(s->ctx_states, writer_states, kCabacContextCount);
  s->cost_accum = 0;
}

void cabac_cost_start_contexts(CabacCostState *s, const uint8_t *writer_states, int first, int end) {
  std::memcpy(s->ctx_states + first, writer_states + first, size_t(end - first));
  s->cost_accum = 0;
}

void set_trellis_lambdas(CabacCostState *s, int luma_qp, int chroma_qp) {
  s->trellis_lambda[kTrellisLumaInter] = trellis_lambda_inter[luma_qp];
  s->trellis_lambda[kTrellisLumaIntra] = trellis_lambda_intra[luma_qp];
  s->trellis_lambda[kTrellisChromaInter] = trellis_lambda_inter[chroma_qp];
  s->trellis_lambda[kTrellisChromaIntra] = trellis_lambda_intra[chroma_qp];
}

}  // namespace oriel_ns
