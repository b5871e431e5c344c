// How the caller's planes may lie in memory: top-down or bottom-up (a
// negative stride, row 0 last in memory, as bitmaps on Windows and FFmpeg's
// vflip give them), rows at the plane's width or further apart up to the
// widest stride taken, each plane against an inaccessible page. Every tune
// but the recording one reads the caller's planes in place; under each,
// every kernel table must read nothing past them and code the picture that
// the same samples code top-down.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/cpu.h"
#include "common/cpu_detect.h"
#include "guarded_plane.h"
#include "pipeline_support.h"
#include "tune.h"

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

struct Layout {
  const char *name;
  int32_t (*stride)(int width, int height);  // of a plane of that size
  GuardSide side;
  bool widest;  // spreads a plane over up to 2 GiB less a byte
};
int32_t top_down(int w, int) { return w; }
int32_t bottom_up(int w, int) { return -w; }
int32_t top_down_padded(int w, int) { return w + 13; }
int32_t bottom_up_padded(int w, int) { return -(w + 13); }
int32_t top_down_widest(int w, int h) { return (INT32_MAX - w) / (h - 1); }
int32_t bottom_up_widest(int w, int h) { return -top_down_widest(w, h); }
const Layout kLayouts[] = {
    {"top-down, guard page before", top_down, GuardSide::Before, false},
    {"top-down, guard page after", top_down, GuardSide::After, false},
    {"bottom-up, guard page before", bottom_up, GuardSide::Before, false},
    {"bottom-up, guard page after", bottom_up, GuardSide::After, false},
    {"top-down, padded rows, guard page before", top_down_padded, GuardSide::Before, false},
    {"top-down, padded rows, guard page after", top_down_padded, GuardSide::After, false},
    {"bottom-up, padded rows, guard page before", bottom_up_padded, GuardSide::Before, false},
    {"bottom-up, padded rows, guard page after", bottom_up_padded, GuardSide::After, false},
    {"top-down, the widest stride taken", top_down_widest, GuardSide::After, true},
    {"bottom-up, the widest stride taken", bottom_up_widest, GuardSide::After, true},
};
// Three planes of the widest stride need room that only a 64-bit address
// space has.
constexpr bool kRoomForTheWidest = sizeof(void *) >= 8;

// Each picture's planes laid out so, each against its own guard page; they
// stay until the settings go.
Settings laid_out(Settings s, const Layout &layout) {
  auto planes = std::make_shared<std::vector<std::unique_ptr<GuardedPlane>>>();
  s.lay_out = [planes, layout, width = s.width, height = s.height](EncPicture *picture) {
    for (int k = 0; k < 3; k++) {
      const int w = k ? width / 2 : width, h = k ? height / 2 : height;
      planes->push_back(std::make_unique<GuardedPlane>(picture->plane[k], w, h, layout.stride(w, h), layout.side));
      picture->plane[k] = planes->back()->row0();
      picture->stride[k] = planes->back()->stride();
    }
  };
  return s;
}

// Codes s in every layout, naming each on standard error before it starts
// and after it when its stream differs from plain's; exits 0 when none did.
[[noreturn]] void expect_every_layout_codes(const Settings &s, const pipeline::Result &plain) {
  bool same = true;
  for (const Layout &layout : kLayouts) {
    if (layout.widest && !kRoomForTheWidest) continue;
    std::fprintf(stderr, "%s\n", layout.name);
    if (pipeline::encode(laid_out(s, layout)).stream != plain.stream) {
      std::fprintf(stderr, "%s: the stream differs\n", layout.name);
      same = false;
    }
  }
  std::exit(same ? 0 : 1);
}

// Puts the table back to what open builds, whatever the test left.
struct DetectedKernelsAfterwards {
  ~DetectedKernelsAfterwards() { pipeline::use_detected_kernels(); }
};

// 98x66 has lowres rows of 49 pixels: a whole 32-pixel step and a tail.
TEST(PictureRows, EveryLayoutCodesThePictureItHoldsOnEveryTuneAndKernelTable) {
  const DetectedKernelsAfterwards restore;
  const uint32_t host = oriel_ns::cpu_detect_flags(oriel_ns::kProcessorRegisters);
  for (const oriel_ns::Tune &tune : oriel_ns::kTunes) {
    for (const KernelTable &table : kTables) {
      if ((table.flags & host) != table.flags) continue;
      pipeline::use_kernels(table.flags);
      Settings s;
      s.width = 98;
      s.height = 66;
      s.frames = 2;  // an I and a P picture
      s.tune = tune.name;
      s.dump_recon = false;
      const pipeline::Result plain = pipeline::encode(s);
      ASSERT_TRUE(plain.opened) << tune.name;
      ASSERT_EQ(plain.access_units, s.frames) << tune.name;
      // In a child process, where a read past a plane ends the layouts with
      // the name of the one it read past instead of ending this test binary.
      EXPECT_EXIT(expect_every_layout_codes(s, plain), ::testing::ExitedWithCode(0), "")
          << tune.name << ", " << table.name << " kernels";
    }
  }
}

}  // namespace
