// Decoded picture buffer and reference lists. Before every frame the lists
// are built from the buffer; after every frame the reconstruction is inserted
// (or not) and pictures no longer needed are removed, by one of four
// policies: sliding window, HB, temporal layers with multiple references, and
// plain temporal layers. Used from the caller's thread only.
#ifndef ORIEL_REFLIST_H
#define ORIEL_REFLIST_H

#include <cstdint>
#include <vector>

#include "frame.h"
#include "oriel.h"
#include "param_sets.h"

namespace oriel_ns {

struct RefLists {
  static constexpr int kMaxEntries = 147;
  int32_t count[2];
  ComFdec *list[2][kMaxEntries];
};

struct RefListManager {
  const oriel_param *params;
  const SeqParamSet *sps;
  std::vector<ComFdec *> dpb;  // oldest first
  RefLists lists;              // built for the next frame
  // Temporal-layer limits (set only with sub-layers).
  int32_t layer1_distance, layer2_distance, layer0_reuse_limit;
  // frame_num of the next picture taken for coding.
  int32_t next_frame_num;

  RefListManager(const oriel_param *params, const SeqParamSet *sps);
};

// Fills manager->lists for the frame and raises use_count of its list-0 pictures.
void reflist_build(RefListManager *manager, const InputFrame *input);
int32_t reflist_layer_distance(const RefListManager *manager, const InputFrame *input);
// Puts a reconstruction into the buffer (or not) by the insertion rules of
// the layer policy. Runs when the frame is handed to its frame thread
// (threaded) or, without frame threads, from reflist_frame_done.
void reflist_insert(RefListManager *manager, const InputFrame *input, ComFdec *recon);
// Buffer update after a finished frame: insertion unless threaded (it then
// happened at hand-off), then removal.
void reflist_frame_done(RefListManager *manager, const InputFrame *input, ComFdec *recon, bool threaded);
void reflist_clear(RefListManager *manager);

// Temporal layer, layer flag, reference role and frame_num of a frame taken
// for coding, in coding order. frame_num is given here rather than when the
// lookahead decides, so that non-reference pictures never leave a gap.
void reflist_take_frame(RefListManager *manager, InputFrame *input, ComFdec *recon);

}  // namespace oriel_ns

#endif
