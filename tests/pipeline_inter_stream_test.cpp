// Every preset under every tune, serial and with frame threads, with one
// and with several references: the partition searches, the rate-distortion
// evaluation, the cross search and the reference masks each preset turns on
// must code streams a decoder reproduces exactly. The tunes set the
// reference count from the preset (one in the fastest preset of most tunes,
// 3 to 16 otherwise); the single-reference cases lower it once the encoder
// is open, which the sequence header allows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "clip_encode.h"
#include "oracle/oracle.h"
#include "tune.h"

namespace {

const std::string kClipPath = std::string(ORIEL_CLIP_DIR) + "/camera_bikes_scenecuts_640x272.y4m";
// Sanitized builds code a smaller crop: the matrix holds 176 encodes.
// ThreadSanitizer checks only the frame-threaded half, on the smallest crop
// that still has rows for the threads to wait on.
#if defined(__SANITIZE_THREAD__)
constexpr int kWidth = 64, kHeight = 48, kFrames = 4;
constexpr int kThreadCounts[] = {4};
#elif defined(__SANITIZE_ADDRESS__)
constexpr int kWidth = 96, kHeight = 64, kFrames = 5;
constexpr int kThreadCounts[] = {1, 4};
#else
constexpr int kWidth = 192, kHeight = 112, kFrames = 10;
constexpr int kThreadCounts[] = {1, 4};
#endif

class PipelineInterStream : public testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() {
    const clip::Clip whole = clip::read_y4m(kClipPath.c_str(), kFrames);
    clip_ = new clip::Clip(clip::crop(whole, kWidth, kHeight));
  }
  static void TearDownTestSuite() {
    delete clip_;
    clip_ = nullptr;
  }
  static clip::Clip *clip_;
};
clip::Clip *PipelineInterStream::clip_ = nullptr;

TEST_P(PipelineInterStream, EveryTuneThreadCountAndReferenceCountDecodesToTheReconstruction) {
  const clip::Clip &c = *clip_;
  ASSERT_EQ(c.frames.size(), size_t(kFrames)) << kClipPath << " is missing or short: the test_clip fixture converts it";
  const int preset = GetParam();
  for (const oriel_ns::Tune &tune : oriel_ns::kTunes) {
    if (!tune.apply) continue;  // the tunes only
    for (int threads : kThreadCounts)
      for (bool one_ref : {true, false}) {
        SCOPED_TRACE(std::string(tune.name) + ", " + std::to_string(threads) + " frame threads, " +
                     (one_ref ? "one reference" : "the preset's references"));
        const clip::Encoded e = clip::encode_clip(
            c,
            [&](oriel_param *p) {
              clip::set_preset_and_tune(p, preset, tune.name);
              p->frame_threads = threads;
              p->bitrate = 300;
            },
            [&](oriel_ns::EncToolConfig *cfg) {
              if (one_ref) cfg->Ref = 1;
            });
        EXPECT_EQ(e.access_units, kFrames);
        const oracle::Decoded d = oracle::decode_annexb(e.stream.data(), e.stream.size());
        EXPECT_TRUE(d.clean()) << d.report();
        EXPECT_EQ(oracle::compare(d.pictures, oracle::parse_recon_dump(e.recon, c.width, c.height)), "");
      }
  }
}

// The analysis-cost regime with 16x8 and 8x16 coded and offered: the P8x8
// evaluation then becomes the best inter candidate while a 16x8 or 8x16
// candidate stays the decision, so neither the trellis re-encode nor the
// 8x8-transform evaluation may take the best inter candidate's prediction
// or chroma for the decision's. No preset combines these tools; the cases
// set them once the encoder is open.
TEST(PipelineInterDecision, DecisionOtherThanTheBestInterCandidateDecodesToTheReconstruction) {
  struct Case {
    const char *what;
    int preset, qp, trellis, skip_sub8x8, prec_fast_rdo;
  };
  const Case cases[] = {
      {"8x8 transform keeping the decided chroma", 4, 38, 2, 1, 1},
      {"trellis re-encode of a 16x8 or 8x16 decision", 1, 26, 1, 0, 0},
  };
  const clip::Clip c = clip::crop(clip::read_y4m(kClipPath.c_str(), 6), 320, 160);
  ASSERT_EQ(c.frames.size(), size_t(6)) << kClipPath << " is missing or short: the test_clip fixture converts it";
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    const clip::Encoded e = clip::encode_clip(
        c,
        [&](oriel_param *p) {
          clip::set_preset_and_tune(p, k.preset, "meetingRecord");
          p->frame_threads = 1;
          p->rc_method = ORIEL_RC_CQP;
          p->qp = k.qp;
        },
        [&](oriel_ns::EncToolConfig *t) {
          t->SimpleRdo = t->NoBitsRdo = 1;
          t->Close8x16 = 0;
          t->EarlyTerminate = t->Transform8x8 = t->OptTrellisQuant = t->NoSkipPromotion = 1;
          t->PskipRdCheck = t->SkipTrans8x8 = t->Rdo8x8Shortcut = 0;
          t->Trellis = k.trellis;
          t->SkipSub8x8 = k.skip_sub8x8;
          t->PrecFastRdo = k.prec_fast_rdo;
        });
    const oracle::Decoded d = oracle::decode_annexb(e.stream.data(), e.stream.size());
    EXPECT_TRUE(d.clean()) << d.report();
    EXPECT_EQ(oracle::compare(d.pictures, oracle::parse_recon_dump(e.recon, c.width, c.height)), "");
  }
}

// A still picture in which, from the third frame on, a line of text appears
// inside one macroblock row. The fastest presets measure the lowres costs of
// every other row and copy them to the row above; where that row is the one
// that changed, its copied cost of 0 called the macroblocks still, they were
// kept as they stood, and the line never appeared.
TEST(PipelineInterDecision, ALineAppearingInARowTheLookaheadLeavesOutIsCoded) {
  constexpr int kSize = 64, kFrames = 6;
  // Four macroblock rows: the lookahead measures rows 3 and 1 and copies
  // them into rows 2 and 0. The line lies inside row 2, clear of its edges.
  constexpr int kLineTop = 36, kLineBottom = 44, kLineLeft = 8, kLineRight = 56;
  clip::Clip c;
  c.width = c.height = kSize;
  c.fps_num = 30;
  c.fps_den = 1;
  std::vector<uint8_t> before(kSize * kSize * 3 / 2, 128);
  for (int y = 0; y < kSize; y++)
    for (int x = 0; x < kSize; x++) before[y * kSize + x] = static_cast<uint8_t>(64 + (x * 7 + y * 13) % 64);
  std::vector<uint8_t> after = before;
  for (int y = kLineTop; y < kLineBottom; y++)
    for (int x = kLineLeft; x < kLineRight; x++) after[y * kSize + x] = (x / 2) % 2 ? 235 : 16;
  for (int i = 0; i < kFrames; i++) c.frames.push_back(i < 2 ? before : after);

  struct Case {
    const char *tune;
    int preset;
  };
  // Both take the screen tools under constant QP.
  const Case cases[] = {{"meetingScreen", 9}, {"meetingScreen", 10}, {"zerolatency", 10}};
  for (const Case &k : cases) {
    SCOPED_TRACE(std::string(k.tune) + " preset " + std::to_string(k.preset));
    const clip::Encoded e = clip::encode_clip(c, [&](oriel_param *p) {
      clip::set_preset_and_tune(p, k.preset, k.tune);
      p->frame_threads = 1;
      p->rc_method = ORIEL_RC_CQP;
      p->qp = 24;
    });
    const oracle::Decoded d = oracle::decode_annexb(e.stream.data(), e.stream.size());
    EXPECT_TRUE(d.clean()) << d.report();
    const std::vector<oracle::Picture> recon = oracle::parse_recon_dump(e.recon, c.width, c.height);
    EXPECT_EQ(oracle::compare(d.pictures, recon), "");
    ASSERT_EQ(recon.size(), size_t(kFrames));
    int to_line = 0, to_before = 0;
    for (int y = kLineTop; y < kLineBottom; y++)
      for (int x = kLineLeft; x < kLineRight; x++) {
        const int v = recon.back().plane[0][y * kSize + x];
        to_line += std::abs(v - after[y * kSize + x]);
        to_before += std::abs(v - before[y * kSize + x]);
      }
    EXPECT_LT(to_line, to_before) << "the line was not coded";
  }
}

INSTANTIATE_TEST_SUITE_P(Presets, PipelineInterStream, testing::Range(0, 11),
                         [](const testing::TestParamInfo<int> &info) { return "preset" + std::to_string(info.param); });

}  // namespace
