// Coding of an inter candidate: the motion-compensated prediction of its
// partitions, the luma residual with 4x4 transforms, the chroma residual,
// the reconstruction, and the bits the macroblock would take.
#ifndef ORIEL_INTER_ENCODE_H
#define ORIEL_INTER_ENCODE_H

#include <cstdint>

#include "inter_context.h"

namespace oriel_ns {

// Prediction of one partition (luma offset x, y inside the macroblock, size
// index k) from list-0 reference ref; pred holds the luma, Cb and Cr
// destinations, the chroma stride being half of `stride`.
void inter_mc_partition(EncInter *ctx, int x, int y, uint8_t *const pred[3], int stride, int ref, MotionVector mv,
                        int k);
// Prediction of the cached type and partition.
void inter_predict(EncInter *ctx, uint8_t *const pred[3]);

// Codes the cached candidate: prediction into the candidate prediction
// buffers, the levels (luma 4x4 block n at 16 n, chroma as the chroma coder
// lays them out) and the reconstruction (luma at stride 16, chroma 8).
void inter_encode(EncInter *ctx, MbDecision *decision, uint8_t *const recon[3], int16_t *const levels[3]);
// The candidate areas of the swap buffer: the luma candidate half and the
// best chroma pair.
void inter_candidate_areas(EncInter *ctx, uint8_t *recon[3], int16_t *levels[3]);

// The CABAC bits of the cached candidate in 1/256 bit. Counting needs the
// bit-cost estimator, which does not exist yet: until it does, no bits are
// counted and the rate term of every inter cost is 0.
int inter_mb_bits(EncInter *ctx);

}  // namespace oriel_ns

#endif
