// Encodes generated pictures through the public interface and collects the
// stream, the reconstruction dump and the per-call results.
#ifndef ORIEL_TESTS_PIPELINE_SUPPORT_H
#define ORIEL_TESTS_PIPELINE_SUPPORT_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "oriel.h"

namespace pipeline {

struct Settings {
  int width = 64;
  int height = 48;
  int frames = 8;
  const char *tune = "zerolatency";
  int preset = 5;
  int frame_threads = 1;
  bool dump_recon = true;
  std::vector<int64_t> pts;  // time stamps of the frames; empty: 0, 1, 2, ...
  std::vector<int32_t> types;  // type requests of the frames (ORIEL_TYPE_*); empty: automatic
  // Runs after the defaults, the preset and the fields above are set.
  std::function<void(oriel_param *)> adjust;
  // Runs once the encoder is open, on the encoder itself: what this changes
  // in its tool block reaches the frames as it stands.
  std::function<void(oriel_encoder *)> after_open;
  // Runs on each picture before it goes in, its planes filled top-down at
  // their widths: may point it at the same samples laid out elsewhere,
  // which must then stay readable until the encoder is closed.
  std::function<void(EncPicture *)> lay_out;
};

struct Result {
  bool opened = false;
  std::vector<uint8_t> stream;  // headers, then every access unit
  std::vector<uint8_t> recon;   // raw planar 4:2:0 in input order
  std::vector<int32_t> returned;  // result of each encode call with a picture
  std::vector<int64_t> output_pts;
  std::vector<int32_t> slice_types;
  std::vector<int32_t> temporal_layers;
  std::vector<int32_t> slice_ref_idc;  // nal_ref_idc of each access unit's slice
  int access_units = 0;
};

// Moving content with detail and flat areas; the same for the same index.
void fill_picture(int index, int width, int height, std::vector<uint8_t> planes[3]);

// A record with the defaults, the preset and the fields of settings above
// `adjust` set, at 300 kbit/s and 30 fps; free it with oriel_param_free.
oriel_param *record_for(const Settings &settings);

Result encode(const Settings &settings);

// The primitive table of the opens that follow: built for these CPU flags
// (0: the portable kernels) instead of once by the first open for its own.
// use_detected_kernels lets the next open build it for its flags again.
void use_kernels(uint32_t cpu_flags);
void use_detected_kernels();

// Appends the access unit's NAL units to stream; returns their bytes.
int64_t append_access_unit(std::vector<uint8_t> &stream, const EncOutput &out);

// Encodes, and expects every picture back from FFmpeg's decoder, without a
// complaint, equal to the reconstruction; returns the encode's results.
// In pipeline_decode_check.cpp, for the tests that have the decoder.
Result expect_decodes_to_recon(const Settings &settings, const std::string &what);

}  // namespace pipeline

#endif
