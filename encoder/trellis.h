// Trellis quantisation: for one transform block, the levels (each the
// rounded quantised magnitude q or q - 1) that minimise distortion + lambda x
// CABAC bits, the bits estimated on the cost state's copied context states.
#ifndef ORIEL_TRELLIS_H
#define ORIEL_TRELLIS_H

#include <cstdint>

namespace oriel_ns {

struct CabacCostState;

// Trellis 2 (and every larger value) quantises by trellis inside the
// searches, the chroma coding included; 1 only re-encodes the decided
// macroblock.
inline bool trellis_in_analysis(int trellis) { return trellis >= 2; }

// Scan order of the 2x2 chroma DC (the zig-zag orders are those of transform.h).
extern const uint8_t kTrellisScanChromaDc[4];

// coefs: the block's transform coefficients in block order, replaced by the
// chosen levels. mf, bias, unquant: the rows of the block's QP and matrix set
// (DC blocks read entry 0); (unquant x level + 128) >> 8 is the magnitude a
// level restores. scan: scan position -> index in coefs. start: 1 for AC
// blocks whose DC is coded apart, else 0. len: 4, 16 or 64. Returns whether
// a level remains; an empty 16-coefficient non-DC block is cleared, other
// empty blocks keep their plain quantised levels, which the caller must not
// use. The context states are only read.
int trellis_quant_block(CabacCostState *state, int16_t *coefs, const uint16_t *mf, const uint16_t *bias,
                        const int32_t *unquant, const uint8_t *scan, int category, int lambda, int start, bool dc,
                        int len);

// The forms the coders use, with the tables of the QP and list (quant_tables.h
// lists) and the state's lambda of the given TrellisLambdaIndex.
// Categories 1 (luma AC), 2 (luma 4x4) and 4 (chroma AC).
int trellis_quant_4x4(CabacCostState *state, int16_t coefs[16], int category, int list, int qp, int lambda_index);
// Category 5; table_set 0 intra, 1 inter.
int trellis_quant_8x8(CabacCostState *state, int16_t coefs[64], int table_set, int qp, int lambda_index);
// The 16 luma DC values of an Intra 16x16 macroblock (intra luma lambda).
int trellis_quant_luma_dc(CabacCostState *state, int16_t dc[16], int qp);
// The 2x2 chroma DC of one plane.
int trellis_quant_chroma_dc(CabacCostState *state, int16_t dc[4], int list, int qp, int lambda_index);

}  // namespace oriel_ns

#endif
