// The macroblock tree: how much of the following frames each macroblock is
// the source of, propagated back along the lowres motion, lowers its QP.
#ifndef ORIEL_LOOKAHEAD_MBTREE_H
#define ORIEL_LOOKAHEAD_MBTREE_H

#include <cstdint>

namespace oriel_ns {

class CostEstimateGroup;
class EncLookahead;
struct ComLowres;

// The window step at list position p: ends the window at the key-frame
// interval (requesting an I frame right after p when it is used up there)
// and, with the tree on, propagates the window back onto the frame after p,
// or onto p itself with intra_start.
void lookahead_mbtree(EncLookahead *la, ComLowres *const *list, int32_t p, int32_t intra_start,
                      CostEstimateGroup &costs);

// One frame's share: what frame b draws from frame p0 is added to p0's
// propagated cost.
void mbtree_propagate_frame(EncLookahead *la, ComLowres *p0, const ComLowres *b);
// The QP offsets of a frame from its own and its propagated cost.
void mbtree_finish(const EncLookahead *la, ComLowres *frame);

}  // namespace oriel_ns

#endif
