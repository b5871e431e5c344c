// The chroma path of the standard: 4x4 transforms, a 2x2 Hadamard of the
// four block DCs, separate DC quantisation, and the decoder's inverse steps
// so that the reconstruction equals the decoder's.
#include "chroma_residual.h"

#include <algorithm>

#include "cabac_cost.h"
#include "common/dsp.h"
#include "common/quant.h"
#include "common/quant_tables.h"
#include "trellis.h"

namespace oriel_ns {
namespace {

constexpr int kIntraChromaList = 2;
constexpr int kInterChromaList = 3;
constexpr int kBlockBit[4] = {nz_bit(1, 1), nz_bit(1, 2), nz_bit(2, 1), nz_bit(2, 2)};

// 2x2 Hadamard, dc[2u + v]: the four block DCs in, the frequencies out, and
// back (the inverse is the same butterfly).
void hadamard_2x2(const int v[4], int out[4]) {
  out[0] = v[0] + v[1] + v[2] + v[3];
  out[1] = v[0] + v[1] - v[2] - v[3];
  out[2] = v[0] - v[1] + v[2] - v[3];
  out[3] = v[0] - v[1] - v[2] + v[3];
}

// Dequantised DC of each block: (inverse Hadamard x scale) >> 5.
void dequant_dc(const int16_t dc[4], int scale, int out[4]) {
  const int in[4] = {dc[0], dc[1], dc[2], dc[3]};
  hadamard_2x2(in, out);
  for (int b = 0; b < 4; b++) out[b] = (out[b] * scale) >> 5;
}

// The record holds the DC in the standard's order: DC, horizontal, vertical, diagonal.
void store_dc_levels(const int16_t dc[4], int16_t *record) {
  record[0] = dc[0];
  record[1] = dc[2];
  record[2] = dc[1];
  record[3] = dc[3];
}

void set_chroma_pattern(MbCache *cache, bool any_ac) {
  const bool any_dc = ((cache->nz_mask[1] | cache->nz_mask[2]) >> kNzDcBit) & 1;
  cache->cbp_chroma = any_ac ? 2 : any_dc ? 1 : 0;
}

// Trellis quantisation of a plane: the cost state with the writer's states,
// and the plane's mask in the decision that this coding may refine.
struct PlaneTrellis {
  CabacCostState *cost;
  uint64_t decided_mask;
  bool opt_trellis_quant;  // only refine blocks the decided coding has coded
};

bool any_ac_code(uint64_t mask) {
  for (int bit : kBlockBit)
    if ((mask >> bit) & 3) return true;
  return false;
}

int trellis_lambda(int list) { return list == kIntraChromaList ? kTrellisChromaIntra : kTrellisChromaInter; }

// Quantises the AC blocks (their DC places empty) in place with the rows of
// `list`; returns the mask of blocks with a level.
int quantise_ac(int list, int16_t coef[4][16], int q, const PlaneTrellis *trellis) {
  if (!trellis) return g_dsp.quant_4x4x4(&coef[0][0], quant4_mf[list][q], quant4_bias[list][q]);
  int ac_mask = 0;
  for (int j = 0; j < 4; j++) {
    if (trellis->opt_trellis_quant && !((trellis->decided_mask >> kBlockBit[j]) & 3)) {
      std::fill(coef[j], coef[j] + 16, int16_t{0});
      continue;
    }
    if (trellis_quant_4x4(trellis->cost, coef[j], CAT_CHROMA_AC, list, q, trellis_lambda(list))) ac_mask |= 1 << j;
  }
  return ac_mask;
}

// The 2x2 DC in place; trellis quantisation on `cost` unless it is null.
bool quantise_dc(int list, int16_t dc[4], int q, CabacCostState *cost) {
  if (cost) return trellis_quant_chroma_dc(cost, dc, list, q, trellis_lambda(list)) != 0;
  return g_dsp.quant_2x2_dc(dc, quant4_mf[list][q][0] >> 1, quant4_bias[list][q][0] << 1) != 0;
}

// The DC of a plane whose AC blocks are coded: quantises it, stores its
// levels and reconstructs the plane. coef holds the dequantised AC blocks
// (zero where not coded) with empty DC places, block_dc the four block DCs
// before the 2x2 transform. Returns whether an AC block is coded.
bool finish_plane(int list, uint64_t *mask, int16_t coef[4][16], const int block_dc[4], int ac_mask, int q,
                  CabacCostState *dc_trellis, uint8_t *destination, const uint8_t *prediction, int16_t *record) {
  const DspFunctions &dsp = g_dsp;
  const int scale = dequant4_mf[list][q % 6][0] << (q / 6);
  int freq[4];
  hadamard_2x2(block_dc, freq);
  alignas(16) int16_t dc[4];
  for (int b = 0; b < 4; b++) dc[b] = static_cast<int16_t>(freq[b]);
  const bool dc_coded = quantise_dc(list, dc, q, dc_trellis);
  if (dc_coded) *mask |= kNzCoded << kNzDcBit;

  if (ac_mask) {
    if (dc_coded) {
      store_dc_levels(dc, record);
      int block_values[4];
      dequant_dc(dc, scale, block_values);
      for (int b = 0; b < 4; b++) coef[b][0] = static_cast<int16_t>(block_values[b]);
    }
    dsp.idct4x4_add_8x8(destination, 8, prediction, 8, &coef[0][0]);
    return true;
  }
  const bool keep_dc = dc_coded && (scale > 2048 || chroma_dc_optimize(dc, scale));
  if (!keep_dc) {
    *mask &= ~(uint64_t{3} << kNzDcBit);
    if (destination != prediction) dsp.copy_packed_8x8(destination, 8, prediction, 8);
    return false;
  }
  // DC only, kept above: worth its bits only when it changes some pixel.
  store_dc_levels(dc, record);
  int block_values[4];
  dequant_dc(dc, scale, block_values);
  alignas(16) int16_t dequantised[4];
  for (int b = 0; b < 4; b++) dequantised[b] = static_cast<int16_t>(block_values[b]);
  dsp.idct4x4_dc_add_8x8(destination, prediction, dequantised);
  return false;
}

// Codes one plane with the quantisation rows of `list`; returns whether an
// AC block was coded.
bool encode_plane(int list, uint64_t *mask, const uint8_t *source, int q, uint8_t *destination,
                  const uint8_t *prediction, int16_t *record, const PlaneTrellis *trellis) {
  const DspFunctions &dsp = g_dsp;
  alignas(64) int16_t coef[4][16];
  dsp.dct4x4_sub_8x8(&coef[0][0], source, 8, prediction, 8);
  int block_dc[4];
  for (int b = 0; b < 4; b++) {
    block_dc[b] = coef[b][0];
    coef[b][0] = 0;
  }
  // A plane the decided coding left without AC is quantised plainly.
  if (trellis && trellis->opt_trellis_quant && !any_ac_code(trellis->decided_mask)) trellis = nullptr;
  const int ac_mask = quantise_ac(list, coef, q, trellis);
  for (int j = 0; j < 4; j++) {
    if (!((ac_mask >> j) & 1)) continue;
    dsp.zigzag_scan_4x4(record + 4 + 16 * j, coef[j]);
    dsp.dequant_4x4(coef[j], dequant4_mf[list][q % 6], q);
    *mask |= kNzCoded << kBlockBit[j];
  }
  return finish_plane(list, mask, coef, block_dc, ac_mask, q, trellis ? trellis->cost : nullptr, destination,
                      prediction, record);
}

void encode_planes(int list, MbCache *cache, const uint8_t *const source[3], int chroma_qp,
                   uint8_t *const destination[3], const uint8_t *const prediction[3], int16_t *const levels[3],
                   const PlaneTrellis trellis[3]) {
  bool any_ac = false;
  for (int plane = 1; plane < 3; plane++) {
    cache->nz_mask[plane] &= ~kOwnCodes;
    any_ac |= encode_plane(list, &cache->nz_mask[plane], source[plane], chroma_qp, destination[plane],
                           prediction[plane], levels[plane], trellis ? &trellis[plane] : nullptr);
  }
  set_chroma_pattern(cache, any_ac);
}

void encode_planes_trellis(int list, const MbDecision *decision, MbCache *cache, CabacCostState *cost,
                           int opt_trellis_quant, const uint8_t *const source[3], int chroma_qp,
                           uint8_t *const destination[3], const uint8_t *const prediction[3],
                           int16_t *const levels[3]) {
  PlaneTrellis trellis[3];
  for (int plane = 1; plane < 3; plane++)
    trellis[plane] = PlaneTrellis{cost, decision->nz_mask[plane], opt_trellis_quant != 0};
  encode_planes(list, cache, source, chroma_qp, destination, prediction, levels, trellis);
}

}  // namespace

void chroma_residual_encode(const MbDecision *, MbCache *cache, const uint8_t *const source[3], int chroma_qp,
                            uint8_t *const destination[3], const uint8_t *const prediction[3],
                            int16_t *const levels[3]) {
  encode_planes(kIntraChromaList, cache, source, chroma_qp, destination, prediction, levels, nullptr);
}

void inter_chroma_residual_encode(const MbDecision *, MbCache *cache, const uint8_t *const source[3], int chroma_qp,
                                  uint8_t *const destination[3], const uint8_t *const prediction[3],
                                  int16_t *const levels[3]) {
  encode_planes(kInterChromaList, cache, source, chroma_qp, destination, prediction, levels, nullptr);
}

void chroma_residual_encode_trellis(const MbDecision *decision, MbCache *cache, CabacCostState *cost,
                                    int opt_trellis_quant, const uint8_t *const source[3], int chroma_qp,
                                    uint8_t *const destination[3], const uint8_t *const prediction[3],
                                    int16_t *const levels[3]) {
  encode_planes_trellis(kIntraChromaList, decision, cache, cost, opt_trellis_quant, source, chroma_qp, destination,
                        prediction, levels);
}

void inter_chroma_residual_encode_trellis(const MbDecision *decision, MbCache *cache, CabacCostState *cost,
                                          int opt_trellis_quant, const uint8_t *const source[3], int chroma_qp,
                                          uint8_t *const destination[3], const uint8_t *const prediction[3],
                                          int16_t *const levels[3]) {
  encode_planes_trellis(kInterChromaList, decision, cache, cost, opt_trellis_quant, source, chroma_qp, destination,
                        prediction, levels);
}

void inter_chroma_dc_encode(MbCache *cache, int16_t coef[3][4][16], const int block_dc[3][4], CabacCostState *cost,
                            int chroma_qp, uint8_t *const destination[3], const uint8_t *const prediction[3],
                            int16_t *const levels[3]) {
  bool any_ac = false;
  for (int plane = 1; plane < 3; plane++) {
    uint64_t *mask = &cache->nz_mask[plane];
    *mask &= ~(uint64_t{3} << kNzDcBit);
    int ac_mask = 0;
    for (int j = 0; j < 4; j++) ac_mask |= int(((*mask >> kBlockBit[j]) & 3) != 0) << j;
    any_ac |= finish_plane(kInterChromaList, mask, coef[plane], block_dc[plane], ac_mask, chroma_qp, cost,
                           destination[plane], prediction[plane], levels[plane]);
  }
  set_chroma_pattern(cache, any_ac);
}

}  // namespace oriel_ns
