/*
 * Checks the plain C lowres kernels against values traced by hand: the 2x2 reduction, the four
 * half-sample planes, and the AC energy of one macroblock. Each test builds a small buffer, calls
 * the kernel directly and compares its output with the expected bytes or energy.
 */
#include <gtest/gtest.h>

#include <vector>

#include "encoder/common/lowres_kernels.h"

namespace oriel_ns {
namespace {

TEST(LookaheadLowresKernels, DownscaleRoundsEachStep) {
  struct Case {
    uint8_t a, b, c, d;  // top-left, top-right, bottom-left, bottom-right
    uint8_t out;
  };
  // The first case shows the rounding at each step: averaging columns first gives (10+30+1)/2 =
  // 20, (20+41+1)/2 = 31, then 26. Averaging rows first gives 15, 36, then 26 as well. A single
  // rounding of the mean 25.25 would give 25.
  const Case cases[] = {{10, 20, 30, 41, 26}, {0, 0, 0, 0, 0}, {255, 255, 255, 255, 255},
                        {0, 0, 0, 1, 1},      {1, 0, 0, 0, 1}, {0, 255, 0, 255, 128}};
  for (const Case &c : cases) {
    const uint8_t src[4] = {c.a, c.b, c.c, c.d};
    uint8_t dst = 0;
    // The source stride is 2, so a and b form the top row and c and d the row below it.
    lowres_downscale_c(src, &dst, 2, 1, 1, 1);
    EXPECT_EQ(dst, c.out) << int(c.a) << " " << int(c.b) << " " << int(c.c) << " " << int(c.d);
  }
}

TEST(LookaheadLowresKernels, HalfSamplePlanesAreShiftedReductions) {
  // The odd stride and the two spare rows keep the reads of the one-row and one-column shifted
  // reductions inside src.
  const int w = 6, h = 4, stride = 2 * w + 3;
  std::vector<uint8_t> src(stride * (2 * h + 2));
  for (size_t i = 0; i < src.size(); i++) src[i] = static_cast<uint8_t>((i * 37 + i / stride * 11) & 255);
  std::vector<uint8_t> planes[4], expected[4];
  for (auto &p : planes) p.assign(w * h, 0);
  lowres_downscale_hpel_c(src.data(), planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data(), stride,
                          w, w, h);
  // The whole-sample plane, then the source moved one column right, one row down, and both.
  const int shifts[4] = {0, 1, stride, stride + 1};
  for (int i = 0; i < 4; i++) {
    expected[i].assign(w * h, 0);
    lowres_downscale_c(src.data() + shifts[i], expected[i].data(), stride, w, w, h);
    EXPECT_EQ(planes[i], expected[i]) << "plane " << i;
  }
}

TEST(LookaheadLowresKernels, AcEnergyOfMacroblocks) {
  struct Case {
    const char *what;
    uint8_t (*luma)(int x, int y);
    uint8_t (*chroma)(int x, int y);
    uint32_t energy;
  };
  // Luma columns: Q = 128 x 255^2 and S = 128 x 255 over 256 samples, so Q - S^2 / 256 = 64 x
  // 255^2.
  const Case cases[] = {
      {"flat", [](int, int) -> uint8_t { return 77; }, [](int, int) -> uint8_t { return 128; }, 0},
      {"luma columns 0/255", [](int x, int) -> uint8_t { return x & 1 ? 255 : 0; },
       [](int, int) -> uint8_t { return 9; }, 64 * 65025},
      // each chroma block: Q = 32 x 255^2, S = 32 x 255, so Q - S^2 / 64 = 16 x 255^2
      {"chroma rows 0/255", [](int, int) -> uint8_t { return 3; }, [](int, int y) -> uint8_t { return y & 1 ? 255 : 0; },
       2 * 16 * 65025},
  };
  for (const Case &c : cases) {
    // The strides (20 and 12) are wider than the 16 and 8 sample blocks, so the energy must step
    // by the stride.
    uint8_t luma[16 * 20], u[8 * 12], v[8 * 12];
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 20; x++) luma[y * 20 + x] = c.luma(x, y);
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 12; x++) u[y * 12 + x] = v[y * 12 + x] = c.chroma(x, y);
    EXPECT_EQ(ac_energy_mb_c(luma, u, v, 20, 12), c.energy) << c.what;
  }
}

}  // namespace
}  // namespace oriel_ns
