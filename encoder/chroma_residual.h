// Chroma residual of a 4:2:0 macroblock: transform, quantisation, level
// records, dequantisation and reconstruction of the Cb and Cr 8x8 blocks.
#ifndef ORIEL_CHROMA_RESIDUAL_H
#define ORIEL_CHROMA_RESIDUAL_H

#include <cstdint>

#include "mb_context_types.h"

namespace oriel_ns {

struct CabacCostState;

// Levels of one plane: 4 DC levels in the standard's order, then block j's
// levels in scan order at 4 + 16 j (its position 0 left empty).
constexpr int kChromaPlaneLevels = 68;

// Arrays are indexed by plane (1 Cb, 2 Cr; entry 0 unused). Sources,
// predictions and destinations are 8x8 blocks at stride 8; a destination may
// be its prediction. Sets cbp_chroma and the own codes of the chroma masks of
// `cache`; the decision record is for the coders that need the earlier best.
void chroma_residual_encode(const MbDecision *decision, MbCache *cache, const uint8_t *const source[3],
                            int chroma_qp, uint8_t *const destination[3], const uint8_t *const prediction[3],
                            int16_t *const levels[3]);
// The same with the inter chroma quantisation rows.
void inter_chroma_residual_encode(const MbDecision *decision, MbCache *cache, const uint8_t *const source[3],
                                  int chroma_qp, uint8_t *const destination[3], const uint8_t *const prediction[3],
                                  int16_t *const levels[3]);

// The same with trellis quantisation on `cost`, which holds the writer's
// context states. With opt_trellis_quant a plane whose AC blocks the decision
// left uncoded is quantised plainly, and in the other planes only the blocks
// the decision coded may keep levels.
void chroma_residual_encode_trellis(const MbDecision *decision, MbCache *cache, CabacCostState *cost,
                                    int opt_trellis_quant, const uint8_t *const source[3], int chroma_qp,
                                    uint8_t *const destination[3], const uint8_t *const prediction[3],
                                    int16_t *const levels[3]);

// The same with the inter chroma rows and the chroma inter trellis lambda.
void inter_chroma_residual_encode_trellis(const MbDecision *decision, MbCache *cache, CabacCostState *cost,
                                          int opt_trellis_quant, const uint8_t *const source[3], int chroma_qp,
                                          uint8_t *const destination[3], const uint8_t *const prediction[3],
                                          int16_t *const levels[3]);

// The chroma of an inter macroblock whose AC blocks were coded one 8x8 block
// at a time: the AC codes are in the cache's masks, coef[plane] holds the
// dequantised AC blocks (zero where not coded, DC places empty) and
// block_dc[plane] the four block DCs. Codes the 2x2 DC (by trellis on `cost`
// unless it is null), reconstructs and sets cbp_chroma.
void inter_chroma_dc_encode(MbCache *cache, int16_t coef[3][4][16], const int block_dc[3][4], CabacCostState *cost,
                            int chroma_qp, uint8_t *const destination[3], const uint8_t *const prediction[3],
                            int16_t *const levels[3]);

}  // namespace oriel_ns

#endif
