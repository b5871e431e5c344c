// The pixel metrics of every table this processor can build, on the blocks
// that drive their sums to the largest values the 8-bit samples allow: the
// vector kernels keep partial sums in 16-bit lanes, and none may wrap.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/cpu.h"
#include "common/cpu_detect.h"
#include "common/dsp.h"

namespace oriel_ns {
namespace {

struct Layer {
  const char *name;
  uint32_t flags;
};
const Layer kLayers[] = {{"portable", 0}, {"sse2", CPU_SSE2}, {"sse4.1", CPU_SSE41}, {"avx2", CPU_AVX2}};

const int kW[7] = {16, 16, 8, 8, 8, 4, 4};
const int kH[7] = {16, 8, 16, 8, 4, 8, 4};

// Blocks at stride 32: a = 255 and b = 0 where the sign is +, the other
// way round where it is -, so that the difference is +-255.
struct Blocks {
  uint8_t a[32 * 32], b[32 * 32];
};
Blocks with_signs(bool (*negative)(int x, int y)) {
  Blocks p;
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 32; x++) {
      p.a[y * 32 + x] = negative(x, y) ? 0 : 255;
      p.b[y * 32 + x] = negative(x, y) ? 255 : 0;
    }
  return p;
}
bool bit(int v, int i) { return (v >> i) & 1; }
bool never(int, int) { return false; }
// Every coefficient of each 4x4 (or 8x8) Hadamard transform reaches the
// same largest magnitude: the signs follow (-1)^(x0 y0 + x1 y1 [+ x2 y2]).
bool sign4(int x, int y) { return (bit(x, 0) & bit(y, 0)) ^ (bit(x, 1) & bit(y, 1)); }
bool sign8(int x, int y) { return sign4(x, y) ^ (bit(x, 2) & bit(y, 2)); }

TEST(DspPixelBounds, EveryLayerReachesTheLargestSums) {
  const uint32_t host = cpu_detect_flags(kProcessorRegisters);
  const Blocks flat = with_signs(never), hadamard4 = with_signs(sign4), hadamard8 = with_signs(sign8);
  for (const Layer &layer : kLayers) {
    if ((layer.flags & host) != layer.flags) continue;
    SCOPED_TRACE(layer.name);
    DspFunctions t;
    dsp_table_build(&t, layer.flags, 0);
    for (int k = 0; k < 7; k++) {
      SCOPED_TRACE(std::to_string(kW[k]) + "x" + std::to_string(kH[k]));
      const int area = kW[k] * kH[k];
      EXPECT_EQ(t.sad[k](flat.a, 32, flat.b, 32), area * 255);
      // A flat 4x4 difference has only its DC coefficient, 16 x 255.
      EXPECT_EQ(t.satd[k](flat.a, 32, flat.b, 32), area / 16 * 2040);
      EXPECT_EQ(t.satd[k](hadamard4.a, 32, hadamard4.b, 32), area / 16 * 8160);
      int32_t scores[4];
      t.sad_x4[k](flat.a, flat.b, flat.b, flat.b, flat.b, 32, scores);
      for (int32_t s : scores) EXPECT_EQ(s, area * 255);
      t.sad_x3[k](flat.a, flat.b, flat.b, flat.b, 32, scores);
      for (int i = 0; i < 3; i++) EXPECT_EQ(scores[i], area * 255);
    }
    for (int k : {PIXEL_16x16, PIXEL_8x8, PIXEL_4x4})
      EXPECT_EQ(t.ssd[k](flat.a, 32, flat.b, 32), kW[k] * kH[k] * 255 * 255);
    EXPECT_EQ(t.sa8d[PIXEL_8x8](flat.a, 32, flat.b, 32), 4080);
    EXPECT_EQ(t.sa8d[PIXEL_16x16](flat.a, 32, flat.b, 32), 16320);
    EXPECT_EQ(t.sa8d[PIXEL_8x8](hadamard8.a, 32, hadamard8.b, 32), 32640);
    EXPECT_EQ(t.sa8d[PIXEL_16x16](hadamard8.a, 32, hadamard8.b, 32), 130560);

    uint8_t fenc[256];
    memset(fenc, 255, sizeof(fenc));
    EXPECT_EQ(t.sad_16x16_fenc(fenc, 0, flat.b, 32), 65280);
    EXPECT_EQ(t.mean_16x16(fenc), 255);
    EXPECT_EQ(t.mad_16x16(fenc, 0), 255);
    EXPECT_EQ(t.mad_16x16(fenc, 255), 0);
    EXPECT_EQ(t.mean_8x8(fenc), 255);
    EXPECT_EQ(t.mad_8x8(fenc, 0), 255);
  }
}

}  // namespace
}  // namespace oriel_ns
