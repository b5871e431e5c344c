// Pictures more than 8176 samples wide or high: the vector window of a
// macroblock far from the opposite edge reaches beyond what 16 bits hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pipeline_support.h"

namespace pipeline {

namespace {

TEST(PipelineLargePicture, LongSidesDecodeToTheReconstruction) {
  struct Size {
    int width, height;
  };
  // One I and two P pictures: the P pictures search their vectors.
  for (const Size size : {Size{8320, 64}, Size{64, 8320}, Size{8192, 48}}) {
    const std::string what = std::to_string(size.width) + "x" + std::to_string(size.height);
    Settings s;
    s.width = size.width;
    s.height = size.height;
    s.frames = 3;
    const Result r = expect_decodes_to_recon(s, what);
    EXPECT_EQ(r.slice_types, (std::vector<int32_t>{ORIEL_SLICE_I, ORIEL_SLICE_P, ORIEL_SLICE_P})) << what;
  }
}

}  // namespace

}  // namespace pipeline
