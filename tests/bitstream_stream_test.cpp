/*
 * Encodes short streams with the stub encoder under different temporal-layer, reference-policy and
 * parameter-set settings, then checks each stream three ways. First, the oracle decoder must read
 * the Annex B stream cleanly and produce pictures equal to the encoder's reconstruction dump.
 * Second, the stream must hold exactly an SPS, a PPS and one slice per picture. Third, slice
 * headers read by the independent syntax parser must show the expected temporal layer, reference
 * flag and frame_num sequence. Each case builds a fresh Param and sets every field before
 * stub::encode reads it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bitstream_stub_encoder.h"
#include "bitstream_syntax.h"
#include "oracle/bit_reader.h"
#include "oracle/oracle.h"
#include "tool_config.h"

namespace {

using bitstream_syntax::Fields;

// One row of the temporal-layer table. The first six numbers go straight into param and its cfg
// block, while layers and top_layer are the expectations checked against the encoder's records.
struct StreamCase {
  const char *name;
  int sub_layer;
  int svc_gop8;
  int svc_multi_ref;
  int ref;  // what the parameter validation sets for the layer mode
  int pattern_index;
  stub::Settings settings;
  std::vector<int> layers;  // temporal layer by distance from the IDR, repeating
  int top_layer;            // non-reference layer, -1 for none
  // The last three members have defaults, so rows that omit them run with HB and RefSkip off at
  // preset 10.
  int hb = 0;
  int ref_skip = 0;
  int preset = 10;
};

// Allocates a parameter block and fills its defaults on construction, then frees it on
// destruction, so each loop iteration below gets and releases its own block.
struct Param {
  oriel_param *p;
  Param() : p(oriel_param_alloc()) { oriel_param_default(p); }
  ~Param() { oriel_param_free(p); }
};

// Only the size, length and IDR interval change; qp, writer capacity and the I_PCM period keep the
// Settings defaults.
stub::Settings sized(int w, int h, int frames, int keyint) {
  stub::Settings s;
  s.width = w;
  s.height = h;
  s.frames = frames;
  s.keyint = keyint;
  return s;
}

// frame_num must follow the previous reference picture's by one (no gaps).
void expect_frame_num_rule(const std::vector<Fields> &headers, const std::vector<oracle::NalUnit> &slices,
                           int log2_max_frame_num, const std::string &name) {
  // Stays -1 until a reference picture is seen; the stub encoder makes picture 0 an IDR, which
  // takes the first branch.
  int prev_ref = -1;
  for (size_t i = 0; i < headers.size(); i++) {
    int frame_num = int(headers[i].at("frame_num"));
    if (slices[i].nal_unit_type == 5) {
      EXPECT_EQ(frame_num, 0) << name << " picture " << i;
    } else {
      // Wraps at MaxFrameNum: with log2_max_frame_num 4, a picture after a reference with
      // frame_num 15 must carry 0.
      EXPECT_EQ(frame_num, (prev_ref + 1) % (1 << log2_max_frame_num)) << name << " picture " << i;
    }
    // Only reference pictures advance the expected value. With layers {0,2,1,2} and layer 2
    // non-reference, frame_num runs 0, 1, 1, 2, 2, 3, and so on.
    if (slices[i].nal_ref_idc != 0) prev_ref = frame_num;
  }
}

TEST(StubStream, TemporalLayersDecodeToTheReconstruction) {
  const std::vector<int> four = {0, 2, 1, 2}, eight = {0, 2, 1, 2, 1, 2, 1, 2}, two = {0, 1};
  const StreamCase cases[] = {
      {"sub-layer 0", 0, 0, 0, 3, 0, sized(64, 48, 12, 0), four, -1},
      {"sub-layer 1", 1, 0, 0, 2, 0, sized(64, 48, 12, 0), two, 1},
      {"sub-layer 2", 2, 0, 0, 2, 0, sized(64, 48, 14, 0), four, 2},
      {"sub-layer 2, multi-ref", 2, 0, 1, 6, 0, sized(64, 48, 30, 0), four, 2},
      {"sub-layer 2, multi-ref, pattern 3", 2, 0, 1, 6, 3, sized(48, 32, 30, 0), four, 2},
      {"svc-gop8", 2, 1, 1, 8, 2, sized(64, 48, 30, 0), eight, 2},
      {"svc-gop8, pattern 0", 2, 1, 1, 8, 0, sized(48, 32, 40, 0), eight, 2},
      {"svc-gop8, partial macroblocks, IDR every 7", 2, 1, 1, 8, 3, sized(72, 40, 16, 7), eight, 2},
      {"sub-layer 0, partial macroblocks, IDR every 5", 0, 0, 0, 3, 0, sized(40, 24, 12, 5), four, -1},
      // Reference policies that reach past the most recent pictures, set
      // behind the validation: no key sets RefSkip, so an encoder never
      // reaches the ref-skip rows; HB it reaches only under a tune other than
      // the four, with the key "hb".
      {"HB", 0, 0, 0, 12, 0, sized(48, 32, 30, 0), four, -1, 1, 0, 10},
      {"HB, preset 3", 0, 0, 0, 12, 0, sized(48, 32, 30, 0), four, -1, 1, 0, 3},
      {"ref-skip", 0, 0, 0, 3, 0, sized(48, 32, 20, 0), four, -1, 0, 1, 10},
      {"ref-skip, preset 3", 0, 0, 0, 4, 0, sized(48, 32, 20, 0), four, -1, 0, 1, 3},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Param param;
    param.p->preset = c.preset;
    param.p->sub_layer = c.sub_layer;
    param.p->svc_gop8 = c.svc_gop8;
    param.p->cfg->SvcMultiRef = c.svc_multi_ref;
    param.p->cfg->Ref = c.ref;
    param.p->cfg->SvcPatternIndex = c.pattern_index;
    param.p->cfg->HB = c.hb;
    param.p->cfg->RefSkip = c.ref_skip;
    stub::Result r = stub::encode(param.p, c.settings);

    oracle::Decoded d = oracle::decode_annexb(r.stream.data(), r.stream.size());
    EXPECT_TRUE(d.clean()) << d.report();
    auto recon = oracle::parse_recon_dump(r.recon_dump, c.settings.width, c.settings.height);
    ASSERT_EQ(int(recon.size()), c.settings.frames);
    // The check passes only when compare returns an empty string.
    EXPECT_EQ(oracle::compare(d.pictures, recon), "");

    auto units = oracle::split_annexb(r.stream.data(), r.stream.size());
    // Exactly SPS, PPS and one slice per picture, so no other unit may appear and slices[i] lines
    // up with r.frames[i].
    ASSERT_EQ(int(units.size()), 2 + c.settings.frames);
    Fields sps = bitstream_syntax::parse_sps(units[0].rbsp);
    Fields pps = bitstream_syntax::parse_pps(units[1].rbsp);
    std::vector<oracle::NalUnit> slices(units.begin() + 2, units.end());
    std::vector<Fields> headers;
    int last_idr = 0;
    for (size_t i = 0; i < slices.size(); i++) {
      headers.push_back(bitstream_syntax::parse_slice_header(slices[i], sps, pps));
      // Updated before the lookup so that an IDR itself maps to layers[0]. With an IDR every 7 and
      // the eight pattern, picture 7 gives layer 0 and picture 9 gives layers[2] = 1.
      if (slices[i].nal_unit_type == 5) last_idr = int(i);
      int layer = c.layers[(int(i) - last_idr) % c.layers.size()];
      EXPECT_EQ(r.frames[i].temporal_layer, layer) << "picture " << i;
      // Only pictures in the top layer may be non-reference; with top_layer -1, every picture must
      // have a nonzero nal_ref_idc.
      bool top = layer == c.top_layer;
      EXPECT_EQ(slices[i].nal_ref_idc == 0, top) << "picture " << i;
    }
    expect_frame_num_rule(headers, slices, int(sps.at("log2_max_frame_num_minus4") + 4), c.name);
  }
}

// Without multiple references, a layer-0 P picture empties the buffer after
// coding, so a layer-1 picture sees only the last layer-0 picture, and a
// layer-0 picture only the previous layer-0 one.
TEST(StubStream, ThreeLayersWithoutMultiRefListOnlyLowerLayers) {
  Param param;
  param.p->preset = 10;
  param.p->sub_layer = 2;
  param.p->cfg->SvcMultiRef = 0;
  // Four references are allowed, yet the expected lists below hold at most two entries.
  param.p->cfg->Ref = 4;
  stub::Result r = stub::encode(param.p, sized(32, 32, 9, 0));
  // Input indices in list-0 order. Picture 3 (layer 2) lists 2 then 0, and picture 4 (layer 0)
  // sees only 0, so after each layer-0 picture the lists restart from it.
  const std::vector<std::vector<int>> expected = {{}, {0}, {0}, {2, 0}, {0}, {4}, {4}, {6, 4}, {4}};
  ASSERT_EQ(r.frames.size(), expected.size());
  for (size_t i = 0; i < expected.size(); i++) EXPECT_EQ(r.frames[i].list0, expected[i]) << "picture " << i;
}

// The decoder takes every shape of parameter set the encoder writes.
TEST(StubStream, DecoderAcceptsParameterSets) {
  struct Case {
    const char *name;
    // Captureless lambdas convert to this pointer; each one adjusts the defaults for its case.
    void (*setup)(oriel_param *);
    stub::Settings settings;
  } cases[] = {
      {"cropped right and bottom", [](oriel_param *) {}, sized(86, 36, 3, 0)},
      {"VUI with colour, timing and restriction",
       [](oriel_param *p) {
         p->vui = 1;
         p->range = 1;
         p->colorprim = p->transfer = p->colormatrix = 1;
         p->timebase_num = 1001;
         p->timebase_den = 30000;
         // Bitstream restriction with a motion-vector range gives the VUI its optional restriction
         // block.
         p->cfg->BitstreamRestriction = 1;
         p->cfg->MvRange = 512;
       },
       sized(32, 32, 3, 0)},
      {"VUI with nothing to signal", [](oriel_param *p) { p->vui = 1; }, sized(32, 32, 3, 0)},
      {"all intra", [](oriel_param *p) { p->keyint = 1; }, sized(32, 32, 3, 1)},
      {"sixteen references", [](oriel_param *p) { p->cfg->SpsMinRef = 16; }, sized(32, 32, 3, 0)},
      {"chroma offset", [](oriel_param *p) { p->cfg->ChromaWeight = 1; }, sized(32, 32, 3, 0)},
  };
  for (const auto &c : cases) {
    Param param;
    param.p->preset = 10;
    param.p->cfg->SvcMultiRef = 0;
    c.setup(param.p);
    stub::Result r = stub::encode(param.p, c.settings);
    oracle::Decoded d = oracle::decode_annexb(r.stream.data(), r.stream.size());
    EXPECT_TRUE(d.clean()) << c.name << ": " << d.report();
    EXPECT_EQ(oracle::compare(d.pictures,
                              oracle::parse_recon_dump(r.recon_dump, c.settings.width, c.settings.height)),
              "")
        << c.name;
  }
}

}  // namespace
