// Coding of an inter candidate: the motion-compensated prediction of its
// partitions, the luma residual with 4x4 or 8x8 transforms, the chroma
// residual and the reconstruction, and the two re-encodes of the decided
// candidate with trellis quantisation.
#ifndef ORIEL_INTER_ENCODE_H
#define ORIEL_INTER_ENCODE_H

#include <cstdint>

#include "inter_context.h"

namespace oriel_ns {

// Quantisation lists of inter luma (4x4 and 8x8) and inter chroma.
constexpr int kInterLumaList = 1;
constexpr int kInterChromaList = 3;

// The vector clamped to the motion-compensation window.
MotionVector inter_mc_vector(const EncInter *ctx, MotionVector mv);
// Prediction of one partition (luma offset x, y inside the macroblock, size
// index k) from list-0 reference ref; pred holds the luma, Cb and Cr
// destinations, the chroma stride being half of `stride`.
void inter_mc_partition(EncInter *ctx, int x, int y, uint8_t *const pred[3], int stride, int ref, MotionVector mv,
                        int k);
// Prediction of the cached type and partition from the references and
// vectors of the cache's grids (what the writers code), at stride 16.
void inter_predict(EncInter *ctx, uint8_t *const pred[3]);
// One 8x8 block of a P8x8 candidate by its cached sub-type; pred points at
// the block's own top-left.
void inter_predict_8x8(EncInter *ctx, int block, uint8_t *const pred[3], int stride);

// Codes the cached candidate: prediction into the candidate prediction
// buffers, the levels (luma 4x4 block n at 16 n, chroma as the chroma coder
// lays them out) and the reconstruction (luma at stride 16, chroma 8). With
// Trellis 2 the luma and the chroma are trellis-quantised.
void inter_encode(EncInter *ctx, MbDecision *decision, uint8_t *const recon[3], int16_t *const levels[3]);
// The cached candidate's luma with 8x8 transforms into recon and levels
// (block b's 64 levels at 64 b), both at the layout of inter_encode. With
// trellis the cost state must hold the writer's states; with only_coded,
// blocks the decided coding left empty stay empty.
void inter_encode_luma_8x8(EncInter *ctx, const uint8_t *pred, uint8_t *recon, int16_t *levels, bool trellis,
                           const uint64_t *only_coded);
// The areas a candidate is coded into: the luma candidate half and the best
// chroma pair; and those of the decision: the other luma half and the
// decided pair.
void inter_candidate_areas(EncInter *ctx, uint8_t *recon[3], int16_t *levels[3]);
void inter_decided_areas(EncInter *ctx, uint8_t *recon[3], int16_t *levels[3]);

// The chroma coder that Trellis selects (clamped to the coders there are).
void inter_chroma_encode(EncInter *ctx, const MbDecision *decision, uint8_t *const recon[3],
                         const uint8_t *const pred[3], int16_t *const levels[3]);

// The decided candidate once more with trellis quantisation, from the best
// inter prediction, into the decided areas; the writer's states must be in
// the cost state. The 4x4 form leaves the decision's type to the caller.
void inter_encode_final_trellis(EncInter *ctx, MbDecision *decision);
void inter_encode_final_8x8(EncInter *ctx, MbDecision *decision);

// The best inter candidate is the decided one. It need not be: the P8x8
// evaluation becomes the best inter candidate even when it loses to the
// decision, and then the best inter prediction and chroma belong to another
// candidate than the decided one.
bool inter_best_is_decided(const EncInter *ctx, const MbDecision *decision);

// A 16x16 candidate on reference 0 with nothing coded and the skip vector
// is a P skip.
bool inter_is_skip(const EncInter *ctx);

}  // namespace oriel_ns

#endif
