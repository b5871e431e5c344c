// P-skip tests of a P macroblock and the flags the 16x16 search leaves for
// the mode decision.
#ifndef ORIEL_INTER_SKIP_H
#define ORIEL_INTER_SKIP_H

#include "inter_context.h"

namespace oriel_ns {

// Whether a decoder would predict a skip exactly as the encoder does: the
// skip vector must not need clamping to rows a frame thread may not read
// yet, nor sub-sample positions of a reference without half-pel planes.
bool inter_pskip_usable(const EncInter *ctx);

// The test before any search; true when the macroblock was finished as P skip.
bool inter_fast_pskip(EncInter *ctx, MbDecision *decision);
// Confirmations: 1 with the skip prediction left in the candidate areas.
int inter_pskip_probe(EncInter *ctx);
int inter_pskip_probe_static(EncInter *ctx);
void inter_pskip_commit(EncInter *ctx, MbDecision *decision);
// P skip priced by rate and distortion against the decision, whose own
// cost is coded_cost, and taken when cheaper; true when taken.
bool inter_pskip_by_rate(EncInter *ctx, MbDecision *decision, int32_t coded_cost);
void inter_skip_sad_predict(EncInter *ctx);
// The P-skip SAD the macroblock keeps when it ends as P skip (skipped), 0
// otherwise. Where the static probe's luma alone decided, the chroma part
// is measured only now.
int inter_pskip_sad_final(EncInter *ctx, bool skipped);

bool inter_skip8x8_decide(EncInter *ctx);
bool inter_try_intra_decide(EncInter *ctx);

}  // namespace oriel_ns

#endif
