// Frame threads told to trail their references by no row at all: the vector
// window of the rows they wait for must still hold every vector the analysis
// codes.
#include <gtest/gtest.h>

#include <string>

#include "encoder.h"
#include "pipeline_support.h"
#include "tool_config.h"

namespace pipeline {

namespace {

TEST(PipelineRowDelay, NoDelayWithFrameThreadsDecodesToTheReconstruction) {
  struct Case {
    int preset, threads;
  };
  // The fast presets, and a slower one with the lookahead and its pool.
  for (const Case c : {Case{10, 2}, Case{10, 3}, Case{5, 4}}) {
    const std::string what = "preset " + std::to_string(c.preset) + ", " + std::to_string(c.threads) + " frame threads";
    Settings s;
    s.tune = "meetingRecord";
    s.preset = c.preset;
    s.frame_threads = c.threads;
    s.width = 64;
    s.height = 96;
    s.frames = 8;
    // The recording tune sets its own delay at open, which no caller can
    // change afterwards: the test sets it in the encoder's own tool block.
    s.after_open = [](oriel_encoder *e) { e->tool_config->RowDelay = 0; };
    expect_decodes_to_recon(s, what);
  }
}

}  // namespace

}  // namespace pipeline
