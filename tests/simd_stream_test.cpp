// Streams encoded through the primitive table of each layer's flag word are
// the same bytes as with the portable kernels, and decode to the encoder's
// reconstruction. The encoder parameters, detected CPU flags included, stay
// the same in every run: only the table the kernels come from changes.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/cpu.h"
#include "common/cpu_detect.h"
#include "common/dsp.h"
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

// Encodes with g_dsp rebuilt for flags; the built flag keeps encoder open
// from building it again.
pipeline::Result encode_with_table(const pipeline::Settings &s, uint32_t flags) {
  {
    std::lock_guard<std::mutex> guard(g_dsp.lock);
    dsp_table_build(&g_dsp, flags, 0);
    g_dsp.built = 1;
  }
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
// narrower than any vector step, reduced straight from the caller's planes.
const StreamCase kCases[] = {
    {"zerolatency, CABAC", "zerolatency", 5, 64, 48, 6},
    {"camera, CABAC, partial macroblocks", "meetingCamera", 9, 72, 40, 5},
    {"record preset 12, CAVLC", "meetingRecord", 12, 64, 48, 6},
    {"tiny picture", "zerolatency", 5, 16, 4, 3},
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

}  // namespace
}  // namespace oriel_ns
