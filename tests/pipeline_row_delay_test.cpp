// Frame threads that trail their references by fewer rows than asked: the
// motion search must stay within the rows the references have finished.
#include <gtest/gtest.h>

#include <string>

#include "oracle/oracle.h"
#include "pipeline_support.h"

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
    // The recording tune sets its own delay at open; the caller's tool block
    // is the encoder's, and a delay given there afterwards is what it reads.
    s.after_open = [](oriel_param *p) { ASSERT_EQ(oriel_param_parse(p, "row-delay", "0"), 0); };
    const Result r = encode(s);
    ASSERT_TRUE(r.opened) << what;
    const oracle::Decoded d = oracle::decode_annexb(r.stream.data(), r.stream.size());
    EXPECT_TRUE(d.clean()) << what << ": " << d.report();
    EXPECT_EQ(d.pictures.size(), size_t(s.frames)) << what;
    EXPECT_EQ(oracle::compare(d.pictures, oracle::parse_recon_dump(r.recon, s.width, s.height)), "") << what;
  }
}

}  // namespace

}  // namespace pipeline
