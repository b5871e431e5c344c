// Streams of random macroblocks: each picture is one slice of the chosen
// entropy coder whose macroblocks the random decision fills and the
// macroblock writer writes, with hooks around every write.
#ifndef ORIEL_TESTS_ENTROPY_RANDOM_STREAM_H
#define ORIEL_TESTS_ENTROPY_RANDOM_STREAM_H

#include <cstdint>
#include <functional>
#include <vector>

#include "cabac.h"
#include "mb_context.h"
#include "reflist.h"

namespace oriel_ns {

struct StreamResult {
  std::vector<uint8_t> stream;
  int frames = 0;
};

// CABAC with its cabac_init_idc, or CAVLC.
struct Entropy {
  bool cabac;
  int cabac_init_idc;
};

// Called for every macroblock of a CABAC stream, right before and after the
// writer codes its skip flag (P slices) and the macroblock; `after` gets the
// bits they took.
struct MacroblockHooks {
  std::function<void(EncMb &mb, const CabacWriter &writer, int slice_type, bool skip)> before;
  std::function<void(EncMb &mb, int slice_type, bool skip, int bits)> after;
};

// 96x64 pictures: an IDR picture, then P pictures, slice QPs spread over the range.
StreamResult encode_random(uint32_t seed, int frames, Entropy entropy, const MacroblockHooks &hooks = {});

}  // namespace oriel_ns

#endif
