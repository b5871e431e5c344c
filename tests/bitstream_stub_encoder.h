// Test-only encoder over the bitstream layer. It drives parameter sets,
// reference lists, temporal layers and the slice layer the way the frame
// pipeline does, with a trivial CAVLC macroblock writer: I slices are all
// I_PCM; P slices carry a few I_PCM macroblocks with fresh content and
// P_Skip (a copy of the first list-0 picture) everywhere else. The decoder
// must then reproduce the reconstruction exactly, which checks the slice
// headers, the list order and the temporal-layer references end to end.
#ifndef ORIEL_TEST_BITSTREAM_STUB_ENCODER_H
#define ORIEL_TEST_BITSTREAM_STUB_ENCODER_H

#include <cstdint>
#include <vector>

#include "oriel.h"

namespace stub {

struct FrameRecord {
  int index;
  int slice_type;
  int nal_ref_idc;
  int temporal_layer;
  int frame_num;
  std::vector<int> list0;  // input indices, in list order
};

struct Settings {
  int width = 64;
  int height = 48;
  int frames = 12;
  int keyint = 0;  // 0: only the first picture is IDR
  int qp = 20;
  int slice_capacity = 64;  // small on purpose: the writer must grow
  int pcm_period = 5;       // every n-th macroblock of a P slice is I_PCM
};

struct Result {
  std::vector<uint8_t> stream;      // SPS, PPS, slices
  std::vector<uint8_t> recon_dump;  // raw planar 4:2:0, input order
  std::vector<FrameRecord> frames;  // coding order
};

// param must be filled (defaults, size fields are taken from settings) with
// CAVLC; the tool block's Deblock is forced off since I_PCM next to skipped
// macroblocks would otherwise need a deblocking filter.
Result encode(oriel_param *param, const Settings &settings);

}  // namespace stub

#endif
