// Streams encoded through the primitive table of each layer's flag word are
// the same bytes as with the portable kernels, and decode to the encoder's
// reconstruction. The encoder parameters, detected CPU flags included, stay
// the same in every run: only the table the kernels come from changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "clip_encode.h"
#include "common/cpu.h"
#include "common/cpu_detect.h"
#include "oracle/oracle.h"
#include "pipeline_support.h"

namespace oriel_ns {
namespace {

struct FlagWord {
  const char *name;
  uint32_t flags;
};
const FlagWord kFlagWords[] = {
    {"sse2", CPU_SSE2},
    {"sse4.1", CPU_SSE41},
    {"avx2", CPU_AVX2},
    {"every layer", CPU_SSE2 | CPU_LZCNT | CPU_SSE41 | CPU_BMI2 | CPU_AVX2},
};

pipeline::Result encode_with_table(const pipeline::Settings &s, uint32_t flags) {
  pipeline::use_kernels(flags);
  return pipeline::encode(s);
}

struct StreamCase {
  const char *what;
  const char *tune;
  int preset, width, height, frames;
};

// CABAC and CAVLC, with and without the 8x8 transform, partial macroblocks,
// I and P pictures (motion search, interpolation, averaging, the inter
// filter strengths), and a picture so small that its lowres rows are
// narrower than any vector step, reduced straight from the caller's planes;
// preset 0 ranks intra modes by SATD where the faster presets take SADs;
// record preset 4 on a larger picture takes the 8x8 block statistics and
// chroma in motion search.
const StreamCase kCases[] = {
    {"zerolatency, CABAC", "zerolatency", 5, 64, 48, 6},
    {"zerolatency preset 0, SATD intra costs", "zerolatency", 0, 64, 48, 6},
    {"camera, CABAC, partial macroblocks", "meetingCamera", 9, 72, 40, 5},
    {"record preset 12, CAVLC", "meetingRecord", 12, 64, 48, 6},
    {"tiny picture", "zerolatency", 5, 16, 4, 3},
    {"record preset 4, 8x8 statistics, chroma motion costs", "meetingRecord", 4, 128, 96, 6},
};

TEST(SimdStream, EveryLayerCodesTheBytesOfThePortableKernels) {
  const uint32_t host = cpu_detect_flags(kProcessorRegisters);
  for (const StreamCase &c : kCases) {
    pipeline::Settings s;
    s.tune = c.tune;
    s.preset = c.preset;
    s.width = c.width;
    s.height = c.height;
    s.frames = c.frames;
    const pipeline::Result portable = encode_with_table(s, 0);
    ASSERT_TRUE(portable.opened) << c.what;
    if (c.height > 16) {
      EXPECT_TRUE(std::count(portable.slice_types.begin(), portable.slice_types.end(), ORIEL_SLICE_P) > 0)
          << c.what << ": no P picture";
    }
    const oracle::Decoded d = oracle::decode_annexb(portable.stream.data(), portable.stream.size());
    EXPECT_TRUE(d.clean()) << c.what << ": " << d.report();
    EXPECT_EQ(oracle::compare(d.pictures, oracle::parse_recon_dump(portable.recon, s.width, s.height)), "") << c.what;
    for (const FlagWord &w : kFlagWords) {
      if ((w.flags & host) != w.flags) continue;
      const pipeline::Result r = encode_with_table(s, w.flags);
      ASSERT_TRUE(r.opened) << c.what << ", " << w.name;
      EXPECT_TRUE(r.stream == portable.stream) << c.what << ", " << w.name << ": the stream differs";
      EXPECT_TRUE(r.recon == portable.recon) << c.what << ", " << w.name << ": the reconstruction differs";
    }
  }
}

// A real clip: camera motion and scene cuts give sub-sample vectors of every
// phase, chroma interpolation at every eighth, and edges of every strength.
const std::string kClipPath = std::string(ORIEL_CLIP_DIR) + "/camera_bikes_scenecuts_640x272.y4m";
#if defined(__SANITIZE_ADDRESS__)
constexpr int kClipWidth = 96, kClipHeight = 64, kClipFrames = 8;
#else
constexpr int kClipWidth = 320, kClipHeight = 176, kClipFrames = 16;
#endif

struct ClipCase {
  const char *what;
  const char *tune;
  int preset;
};

// CABAC and CAVLC; the fast 8x8 path of preset 12; the SATD intra costs and
// widest motion search of preset 0.
const ClipCase kClipCases[] = {
    {"zerolatency, CABAC", "zerolatency", 5},
    {"zerolatency preset 0, CABAC", "zerolatency", 0},
    {"camera, CABAC", "meetingCamera", 9},
    {"record preset 12, CAVLC", "meetingRecord", 12},
};

TEST(SimdStream, InterPicturesOfARealClipAreTheSameInEveryLayer) {
  const clip::Clip whole = clip::read_y4m(kClipPath.c_str(), kClipFrames);
  ASSERT_EQ(whole.frames.size(), size_t(kClipFrames)) << kClipPath << " is missing or short";
  const clip::Clip c = clip::crop(whole, kClipWidth, kClipHeight);
  const uint32_t host = cpu_detect_flags(kProcessorRegisters);
  for (const ClipCase &k : kClipCases) {
    auto encode = [&](uint32_t flags) {
      pipeline::use_kernels(flags);
      return clip::encode_clip(c, [&k](oriel_param *p) {
        clip::set_preset_and_tune(p, k.preset, k.tune);
        p->bitrate = 600;
      });
    };
    const clip::Encoded portable = encode(0);
    ASSERT_EQ(portable.access_units, kClipFrames) << k.what;
    const oracle::Decoded d = oracle::decode_annexb(portable.stream.data(), portable.stream.size());
    EXPECT_TRUE(d.clean()) << k.what << ": " << d.report();
    EXPECT_EQ(oracle::compare(d.pictures, oracle::parse_recon_dump(portable.recon, c.width, c.height)), "")
        << k.what;
    for (const FlagWord &w : kFlagWords) {
      if ((w.flags & host) != w.flags) continue;
      const clip::Encoded r = encode(w.flags);
      EXPECT_TRUE(r.stream == portable.stream) << k.what << ", " << w.name << ": the stream differs";
      EXPECT_TRUE(r.recon == portable.recon) << k.what << ", " << w.name << ": the reconstruction differs";
    }
  }
}

}  // namespace
}  // namespace oriel_ns
