// A real clip through the public interface: scene cuts and camera motion,
// converted into the build tree by the "test_clip" fixture of the test list.
// P pictures predict from the previous pictures, so every stream checks the
// motion compensation, the skip decisions and, with frame threads, the
// row waits between frames against a decoder.
#include <gtest/gtest.h>

#include <string>

#include "clip_encode.h"
#include "oracle/oracle.h"

namespace {

using clip::Clip;
using clip::Encoded;

const std::string kClipPath = std::string(ORIEL_CLIP_DIR) + "/camera_bikes_scenecuts_640x272.y4m";
// Sanitized builds run many times slower: they code the middle of the
// picture, ThreadSanitizer a strip that still has rows for threads to wait on.
#if defined(__SANITIZE_THREAD__)
constexpr int kWidth = 160, kHeight = 96, kFrames = 24;
#elif defined(__SANITIZE_ADDRESS__)
constexpr int kWidth = 320, kHeight = 144, kFrames = 30;
#else
constexpr int kWidth = 640, kHeight = 272, kFrames = 60;
#endif

struct Case {
  const char *what;
  const char *tune;
  int preset, frame_threads;
  int qp;  // constant QP, or 0 for the tune's rate control at 1000 kbit/s
};

// CABAC under every tune, the full decision with four frame threads, and
// CAVLC with the fast 8x8 path; QP 40 there leaves the references of the
// serial encode without half-pel planes.
const Case kCases[] = {
    {"zerolatency", "zerolatency", 5, 1, 0},
    {"camera", "meetingCamera", 9, 1, 0},
    {"screen", "meetingScreen", 3, 1, 0},
    {"record, four frame threads", "meetingRecord", 5, 4, 0},
    {"record preset 10, four frame threads", "meetingRecord", 10, 4, 30},
    {"record preset 12, CAVLC, QP 40", "meetingRecord", 12, 1, 40},
    {"record preset 12, CAVLC, four frame threads", "meetingRecord", 12, 4, 0},
};

Encoded encode(const Clip &c, const Case &k) {
  return clip::encode_clip(c, [&k](oriel_param *p) {
    clip::set_preset_and_tune(p, k.preset, k.tune);
    p->frame_threads = k.frame_threads;
    p->bitrate = 1000;
    if (k.qp) {
      p->rc_method = ORIEL_RC_CQP;
      p->qp = k.qp;
    }
  });
}

TEST(PipelineClip, InterPicturesDecodeToTheReconstruction) {
  const Clip whole = clip::read_y4m(kClipPath.c_str(), kFrames);
  ASSERT_EQ(whole.frames.size(), size_t(kFrames)) << kClipPath << " is missing or short: the test_clip fixture converts it";
  const Clip c = clip::crop(whole, kWidth, kHeight);
  for (const Case &k : kCases) {
    SCOPED_TRACE(k.what);
    const Encoded a = encode(c, k);
    EXPECT_EQ(a.access_units, kFrames);
    const oracle::Decoded d = oracle::decode_annexb(a.stream.data(), a.stream.size());
    EXPECT_TRUE(d.clean()) << d.report();
    EXPECT_EQ(d.pictures.size(), size_t(kFrames));
    EXPECT_EQ(oracle::compare(d.pictures, oracle::parse_recon_dump(a.recon, c.width, c.height)), "");
    if (k.frame_threads > 1) {
      EXPECT_EQ(encode(c, k).stream, a.stream) << "second run differs";
    }
  }
}

}  // namespace
