// How the caller's planes may lie in memory: top-down or bottom-up (a
// negative stride, row 0 last in memory, as bitmaps on Windows and FFmpeg's
// vflip give them), rows at the plane's width or further apart, each plane
// against an inaccessible page. Every tune but the recording one reads the
// caller's planes in place; under each, every kernel table must read nothing
// past them and code the picture that the same samples code top-down.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/cpu.h"
#include "common/cpu_detect.h"
#include "guarded_plane.h"
#include "pipeline_support.h"

namespace {

using pipeline::Settings;

struct KernelTable {
  const char *name;
  uint32_t flags;
};
const KernelTable kTables[] = {{"portable", 0},
                               {"sse2", oriel_ns::CPU_SSE2},
                               {"sse4.1", oriel_ns::CPU_SSE41},
                               {"avx2", oriel_ns::CPU_AVX2}};

const char *const kTunes[] = {"zerolatency", "meetingCamera", "meetingScreen", "meetingRecord", "default"};

struct Layout {
  const char *name;
  int sign;     // -1: bottom-up
  int padding;  // samples between the end of a row and the next row
};
const Layout kLayouts[] = {{"top-down", 1, 0},
                           {"bottom-up", -1, 0},
                           {"top-down, padded rows", 1, 13},
                           {"bottom-up, padded rows", -1, 13}};

// Each picture's planes laid out so, each against its own guard page; they
// stay until the settings go.
Settings laid_out(Settings s, const Layout &layout, GuardSide side) {
  auto planes = std::make_shared<std::vector<std::unique_ptr<GuardedPlane>>>();
  s.lay_out = [planes, layout, side, width = s.width, height = s.height](EncPicture *picture) {
    for (int k = 0; k < 3; k++) {
      const int w = k ? width / 2 : width, h = k ? height / 2 : height;
      planes->push_back(
          std::make_unique<GuardedPlane>(picture->plane[k], w, h, layout.sign * (w + layout.padding), side));
      picture->plane[k] = planes->back()->row0();
      picture->stride[k] = planes->back()->stride();
    }
  };
  return s;
}

struct Case {
  std::string what;
  Settings settings;
};

// Names each case on standard error before coding it: when a read past a
// plane kills the process, the last name is the case.
[[noreturn]] void encode_and_exit(const std::vector<Case> &cases) {
  for (const Case &c : cases) {
    std::fprintf(stderr, "%s\n", c.what.c_str());
    pipeline::encode(c.settings);
  }
  std::exit(0);
}

// Puts the table back to what open builds, whatever the test left.
struct DetectedKernelsAfterwards {
  ~DetectedKernelsAfterwards() { pipeline::use_detected_kernels(); }
};

// 98x66 has lowres rows of 49 pixels: a whole 32-pixel step and a tail.
TEST(PictureRows, EveryLayoutCodesThePictureItHoldsOnEveryTuneAndKernelTable) {
  const DetectedKernelsAfterwards restore;
  const uint32_t host = oriel_ns::cpu_detect_flags(oriel_ns::kProcessorRegisters);
  for (const char *tune : kTunes) {
    for (const KernelTable &table : kTables) {
      if ((table.flags & host) != table.flags) continue;
      pipeline::use_kernels(table.flags);
      Settings s;
      s.width = 98;
      s.height = 66;
      s.frames = 3;
      s.tune = tune;
      s.dump_recon = false;
      const pipeline::Result plain = pipeline::encode(s);
      ASSERT_TRUE(plain.opened) << tune;
      ASSERT_EQ(plain.access_units, s.frames) << tune;
      std::vector<Case> cases;
      for (const Layout &layout : kLayouts)
        for (GuardSide side : {GuardSide::Before, GuardSide::After})
          cases.push_back({std::string(tune) + ", " + table.name + " kernels, " + layout.name +
                               (side == GuardSide::After ? ", guard page after" : ", guard page before"),
                           laid_out(s, layout, side)});
      // In a child process first, whose death names the case instead of
      // ending this test binary.
      ASSERT_EXIT(encode_and_exit(cases), ::testing::ExitedWithCode(0), "") << tune << ", " << table.name;
      for (const Case &c : cases)
        EXPECT_TRUE(pipeline::encode(c.settings).stream == plain.stream) << c.what << ": the stream differs";
    }
  }
}

}  // namespace
