// Average bitrate with a VBV buffer over real test clips: the buffer of a
// decoder fed at the maximum rate never runs dry, the stream lands on its
// target, and a new target taken by reconfiguration holds within a second.
// Where no QP can keep the buffer from running dry, the encoder says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>

#include "encoder.h"
#include "oracle/oracle.h"
#include "clip_encode.h"
#include "log_lines.h"
#include "low_detail_clips.h"
#include "pipeline_support.h"
#include "ratecontrol.h"
#include "tool_config.h"
#include "vbv_bucket.h"

namespace {

using clip::Clip;

const std::string kClipPath = std::string(ORIEL_CLIP_DIR) + "/camera_bikes_scenecuts_640x272.y4m";
const std::string kTerminalClipPath = std::string(ORIEL_CLIP_DIR) + "/screen_terminal_man_720p30.y4m";
const std::string kScrollClipPath = std::string(ORIEL_CLIP_DIR) + "/screen_pdf_scroll_1024x768.y4m";
const std::string kMixedClipPath = std::string(ORIEL_CLIP_DIR) + "/mixed_webcam_terminal_720p30.y4m";
const std::string kFlowerClipPath = std::string(ORIEL_CLIP_DIR) + "/camera_flower_720p30.y4m";
const std::string kDriveClipPath = std::string(ORIEL_CLIP_DIR) + "/camera_drive_1080p25.y4m";
// Sanitized builds, many times slower, code the middle of the clip.
#if defined(__SANITIZE_THREAD__)
constexpr int kClipWidth = 160, kClipHeight = 96;
#elif defined(__SANITIZE_ADDRESS__)
constexpr int kClipWidth = 320, kClipHeight = 144;
#else
constexpr int kClipWidth = 640, kClipHeight = 272;
#endif

// The thread-sanitizer build, many times slower, runs only what starts threads.
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadsOnly = true;
#else
constexpr bool kThreadsOnly = false;
#endif

// Rates for the full-size clip, scaled with the area of the sanitizers' crops.
int scaled_kbps(int full_size_kbps) {
  return full_size_kbps * kClipWidth * kClipHeight / (640 * 272);
}

struct RateSettings {
  const char *tune;
  int preset;
  int frame_threads;
  int bitrate, maxrate, bufsize;  // kbit/s, kbit
  bool on_target;                 // the stream lands within 5 % of the bitrate
  int change_at = -1;             // frame of a reconfiguration to new_bitrate (maximum rate and buffer alike)
  int new_bitrate = 0;
  void (*change)(oriel_param *next) = nullptr;  // the reconfiguration instead, when given
  bool vfr = false;                              // variable frame rate, the stamps a frame apart
  int32_t clock = 0;                             // ticks a second of the time base; 0: a tick a frame
  std::function<int64_t(size_t)> stamp = {};     // of frame i, when not i
  int qpmax = 69;                                // of I pictures too, unless qpmax_i is given
  int qpmax_i = -1;                              // of I pictures
  std::vector<std::string> *warnings = nullptr;  // collects the warnings and errors, when given
};

struct RateRun {
  std::vector<int64_t> bits;  // per frame, output order
  std::vector<int32_t> qp;    // per frame, output order
  std::vector<int64_t> pts;   // given out, output order
  std::vector<uint8_t> stream;
  int32_t reconfig_answer = -1;
};

RateRun encode_at_rate(const Clip &clip, const RateSettings &s) {
  RateRun run;
  oriel_param *p = oriel_param_alloc();
  oriel_param_default(p);
  clip::set_preset_and_tune(p, s.preset, s.tune);
  p->width = clip.width;
  p->height = clip.height;
  p->fps_num = clip.fps_num;
  p->fps_den = clip.fps_den;
  p->frame_threads = s.frame_threads;
  p->bitrate = s.bitrate;
  p->vbv_maxrate = s.maxrate;
  p->vbv_bufsize = s.bufsize;
  p->vfr = s.vfr;
  p->timebase_num = s.clock ? 1 : clip.fps_den;
  p->timebase_den = s.clock ? s.clock : clip.fps_num;
  p->qpmax = p->qpmax_i = s.qpmax;
  if (s.qpmax_i >= 0) p->qpmax_i = s.qpmax_i;
  p->log_level = -1;
  if (s.warnings) {
    p->log_level = ORIEL_LOG_WARNING;
    p->log_callback = oriel_ns::capture_log_lines;
    p->log_user = s.warnings;
  }
  oriel_encoder *e = oriel_encoder_open(p);
  if (e) {
    NalEntry *headers;
    int32_t count;
    oriel_encoder_headers(e, &headers, &count);
    for (int i = 0; i < count; i++)
      run.stream.insert(run.stream.end(), headers[i].payload, headers[i].payload + headers[i].size);
  }
  EncOutput out;
  auto keep = [&] {
    run.bits.push_back(8 * pipeline::append_access_unit(run.stream, out));
    run.qp.push_back(out.qp);
    run.pts.push_back(out.pts);
  };
  for (size_t i = 0; e && i < clip.frames.size(); i++) {
    if (int(i) == s.change_at) {
      // The caller changes the record it opened with, as open left it.
      if (s.change)
        s.change(p);
      else
        p->bitrate = p->vbv_maxrate = p->vbv_bufsize = s.new_bitrate;
      run.reconfig_answer = oriel_encoder_reconfig(e, p);
    }
    EncPicture pic = clip::picture(clip, i);
    if (s.stamp) pic.pts = s.stamp(i);
    if (oriel_encoder_encode(e, &pic, &out)) keep();
  }
  while (e && oriel_encoder_encode(e, nullptr, &out)) keep();
  oriel_encoder_close(e);
  oriel_param_free(p);
  return run;
}

// The fullest a decoder's buffer gets emptied to: it starts 90 % full and is
// fed at the maximum rate up to its size between frames; a new rate and size
// apply from the frame of the change on. Below 0 it has run dry.
double lowest_buffer(const RateSettings &s, const std::vector<int64_t> &bits, double fps) {
  double size = s.bufsize * 1000.0, rate = s.maxrate * 1000.0;
  double fill = 0.9 * size, lowest = fill;
  for (size_t i = 0; i < bits.size(); i++) {
    if (int(i) == s.change_at) {
      size = rate = s.new_bitrate * 1000.0;
      fill = std::min(fill, size);
    }
    fill -= double(bits[i]);
    lowest = std::min(lowest, fill);
    fill = std::min(fill + rate / fps, size);
  }
  return lowest;
}

double kbps(const std::vector<int64_t> &bits, size_t from, size_t to, double fps) {
  double sum = 0;
  for (size_t i = from; i < to; i++) sum += double(bits[i]);
  return sum / ((to - from) / fps) / 1000;
}

// Ten seconds of the clip, read once for every test.
const Clip &ten_seconds() {
  static const Clip clip = clip::crop(clip::read_y4m(kClipPath.c_str(), 250), kClipWidth, kClipHeight);
  return clip;
}

double fps_of(const Clip &clip) { return double(clip.fps_num) / clip.fps_den; }

void expect_decodes(const RateRun &run, size_t frames, const char *what) {
  const oracle::Decoded d = oracle::decode_annexb(run.stream.data(), run.stream.size());
  EXPECT_TRUE(d.clean()) << what << ": " << d.report();
  EXPECT_EQ(d.pictures.size(), frames) << what;
}

TEST(PipelineRatecontrol, TenSecondsInsideTheBuffer) {
  const Clip &clip = ten_seconds();
  ASSERT_EQ(clip.frames.size(), 250u) << kClipPath << " is missing or short";
  const double fps = fps_of(clip);
  const int rate = scaled_kbps(800);
  // With a maximum rate well above the target the model forgets nothing and
  // learns over the whole stream, ending some 8 % low in ten seconds; with
  // four frame threads the frames in flight are planned on estimates, and
  // the fast preset lands 3 to 5 % low from run to run.
  const RateSettings cases[] = {
      {"meetingCamera", 5, 1, rate, rate, rate, true},           // a one-second buffer filled at the target
      {"meetingCamera", 5, 1, rate, 2 * rate, 2 * rate, false},  // room above the target
      {"meetingRecord", 5, 4, rate, rate, rate, true},           // lookahead, four frame threads
      {"meetingRecord", 12, 4, rate, rate, rate, false},         // the fastest preset on four frame threads
  };
  for (const RateSettings &s : cases) {
    if (kThreadsOnly && s.frame_threads == 1) continue;
    SCOPED_TRACE(std::string(s.tune) + " preset " + std::to_string(s.preset) + " maxrate " + std::to_string(s.maxrate));
    const RateRun run = encode_at_rate(clip, s);
    ASSERT_EQ(run.bits.size(), clip.frames.size());
    EXPECT_GE(lowest_buffer(s, run.bits, fps), 0);
    if (s.on_target) {
      EXPECT_NEAR(kbps(run.bits, 0, run.bits.size(), fps), s.bitrate, 0.05 * s.bitrate);
    }
    expect_decodes(run, clip.frames.size(), s.tune);
  }
}

// Above QP 51 the slices still code 51 and only the lambda carries the rest
// of the scale: the pictures must cost clearly less there than at 51, or a
// rate control that has reached the ceiling has nothing left to lower.
// Camera motion, in tunes and presets that count bits and that do not.
TEST(PipelineRatecontrol, QpsAboveTheCodedCeilingSpendLessThanItsTop) {
  if (kThreadsOnly) GTEST_SKIP() << "one frame thread: nothing for the thread checker";
  struct Case {
    const char *tune;
    int preset;
  };
  const Case cases[] = {{"meetingCamera", 5}, {"meetingCamera", 8}, {"meetingRecord", 5}, {"zerolatency", 8},
                        {"zerolatency", 10}, {"meetingScreen", 10}};
  const Clip clip = clip::crop(clip::read_y4m(kClipPath.c_str(), 30), kClipWidth, kClipHeight);
  ASSERT_EQ(clip.frames.size(), 30u) << kClipPath << " is missing or short";
  for (const Case &k : cases) {
    SCOPED_TRACE(std::string(k.tune) + " preset " + std::to_string(k.preset));
    size_t bytes[2] = {};
    for (int ceiling : {0, 1}) {
      const clip::Encoded e = clip::encode_clip(clip, [&](oriel_param *p) {
        clip::set_preset_and_tune(p, k.preset, k.tune);
        p->frame_threads = 1;
        p->rc_method = ORIEL_RC_CQP;
        p->qp = ceiling ? 69 : 51;
      });
      bytes[ceiling] = e.stream.size();
      const oracle::Decoded d = oracle::decode_annexb(e.stream.data(), e.stream.size());
      EXPECT_TRUE(d.clean()) << d.report();
      EXPECT_EQ(oracle::compare(d.pictures, oracle::parse_recon_dump(e.recon, clip.width, clip.height)), "");
    }
    EXPECT_LT(double(bytes[1]), 0.7 * double(bytes[0])) << bytes[1] << " bytes at QP 69, " << bytes[0] << " at 51";
  }
}

// Screen content whose lowres costs foretell a fraction of its bits; the
// still seconds of a terminal cannot spend the target even at the lowest QP,
// so only the buffer is checked.
TEST(PipelineRatecontrol, SuddenScreenChangesInsideTheBuffer) {
  if (kThreadsOnly) GTEST_SKIP() << "full-size screen clips: too slow for the thread checker";
  struct ScreenCase {
    const std::string *path;
    int frames;
    RateSettings settings;
    int first = 0;  // frames of the clip passed over
  };
  const ScreenCase cases[] = {
      // A terminal sits still for a second and a half, then a pager fills the
      // screen with text: the frame predictors, taught by still frames, see a
      // fraction of its bits. Rows re-planned, but not for a page of new content.
      {&kTerminalClipPath, 60, {"meetingScreen", 5, 1, 300, 300, 300, false}},
      // The same page in a tune that never re-plans its rows.
      {&kTerminalClipPath, 60, {"meetingRecord", 5, 1, 500, 500, 500, false}},
      // A document scrolled by pages on four frame threads: the frames after a
      // jump are planned before the jump's size is known.
      {&kScrollClipPath, 50, {"meetingRecord", 10, 4, 1000, 1000, 1000, false}},
      // The default tune at its fastest preset on a man page scrolled a line a
      // picture: unless the lookahead finds the scroll, the motion search
      // misses it too, and the pictures stay above the budget at every QP.
      {&kTerminalClipPath, 40, {"zerolatency", 10, 1, 500, 500, 500, false}, 200},
  };
  for (const ScreenCase &c : cases) {
    const RateSettings &s = c.settings;
    SCOPED_TRACE(*c.path + ", " + s.tune + " preset " + std::to_string(s.preset) + " at " +
                 std::to_string(s.bitrate) + " kbit/s");
    const Clip clip = clip::read_y4m(c.path->c_str(), c.frames, c.first);
    ASSERT_EQ(clip.frames.size(), size_t(c.frames)) << "missing or short";
    const RateRun run = encode_at_rate(clip, s);
    ASSERT_EQ(run.bits.size(), clip.frames.size());
    EXPECT_GE(lowest_buffer(s, run.bits, fps_of(clip)), 0);
    expect_decodes(run, clip.frames.size(), s.tune);
  }
}

// A document that holds still and then jumps down by 48 and 144 samples.
// On frame threads a row reads its references only as far down as their
// rows are final; a picture whose content moved further down than that
// codes as new content, several times what it costs on one thread (two
// threads then landed 24 % over the target, the pictures after the jumps
// at the highest QPs). Both land within 10 % of the target.
TEST(PipelineRatecontrol, ADocumentScrolledByJumpsHoldsItsTargetOnFrameThreads) {
  if (kThreadsOnly) GTEST_SKIP() << "a screen clip at 512x768: too slow for the thread checker";
  // The middle half of the page: every jump, at half the work.
  const Clip clip = clip::crop(clip::read_y4m(kScrollClipPath.c_str(), 50), 512, 768);
  ASSERT_EQ(clip.frames.size(), 50u) << kScrollClipPath << " is missing or short";
  const int rate = 500;
  for (int threads : {1, 2}) {
    SCOPED_TRACE(std::to_string(threads) + " frame threads");
    const RateSettings s{"meetingRecord", 8, threads, rate, rate, rate, false};
    const RateRun run = encode_at_rate(clip, s);
    ASSERT_EQ(run.bits.size(), clip.frames.size());
    EXPECT_GE(lowest_buffer(s, run.bits, fps_of(clip)), 0);
    EXPECT_LT(kbps(run.bits, 0, run.bits.size(), fps_of(clip)), 1.1 * rate);
    expect_decodes(run, clip.frames.size(), "meetingRecord");
  }
}

// At a meeting's rate the QPs of pictures of 720 lines lie where a bit
// weighs far more than a unit of distortion. Decided by distortion alone,
// their modes cost more bits the coarser the reference: the rate control
// raises the QP, the rate runs over all the same and the pictures fall
// apart. The fastest preset must hold its target as preset 9 does, on a
// strip 640 samples wide and 720 lines tall of a street filmed from a moving
// car at 170 kbit/s (0.015 bit per pixel: 770 kbit/s for the whole 1080p).
TEST(PipelineRatecontrol, TallPicturesHoldALowRateAtTheFastestPreset) {
  if (kThreadsOnly) GTEST_SKIP() << "one frame thread: nothing for the thread checker";
  const Clip clip = clip::crop(clip::read_y4m(kDriveClipPath.c_str(), 54), 640, 720);
  ASSERT_EQ(clip.frames.size(), 54u) << kDriveClipPath << " is missing or short";
  const int rate = 170;
  for (const char *tune : {"zerolatency", "meetingRecord"})
    for (int preset : {9, 10}) {
      SCOPED_TRACE(std::string(tune) + " preset " + std::to_string(preset));
      const RateRun run = encode_at_rate(clip, {tune, preset, 1, rate, rate, rate, false});
      ASSERT_EQ(run.bits.size(), clip.frames.size());
      EXPECT_LT(kbps(run.bits, 0, run.bits.size(), fps_of(clip)), 1.1 * rate);
      expect_decodes(run, clip.frames.size(), tune);
    }
}

// A page of a document held still for ten seconds under the screen tune:
// once a refinement at a lower QP buys less than its bits, the pictures cost
// their skipped macroblocks alone. Refined at every QP the rate control came
// down to, they spent the whole budget and more, second after second.
TEST(PipelineRatecontrol, AStillPageStopsCostingBitsOnceCodingBuysNothing) {
  if (kThreadsOnly) GTEST_SKIP() << "one frame thread: nothing for the thread checker";
  const Clip page = clip::crop(clip::read_y4m(kScrollClipPath.c_str(), 1), kClipWidth, kClipHeight);
  ASSERT_EQ(page.frames.size(), 1u) << kScrollClipPath << " is missing or short";
  Clip still = page;
  const int seconds = 10;
  still.frames.assign(size_t(seconds * page.fps_num / page.fps_den), page.frames[0]);
  const double fps = fps_of(still);
  const int rate = scaled_kbps(400);
  for (int preset : {8, 10}) {
    SCOPED_TRACE("meetingScreen preset " + std::to_string(preset));
    const RateRun run = encode_at_rate(still, {"meetingScreen", preset, 1, rate, rate, rate, false});
    ASSERT_EQ(run.bits.size(), still.frames.size());
    const size_t last_two_seconds = run.bits.size() - size_t(2 * fps);
    EXPECT_LT(kbps(run.bits, last_two_seconds, run.bits.size(), fps), rate / 20.0);
    expect_decodes(run, still.frames.size(), "still page");
  }
}

// Pictures of noise, alike in nothing from one to the next.
Clip noise_clip(int width, int height, int frames) {
  Clip clip;
  clip.width = width;
  clip.height = height;
  clip.fps_num = 30;
  clip.fps_den = 1;
  uint32_t state = 12345;
  for (int i = 0; i < frames; i++) {
    std::vector<uint8_t> frame(size_t(width) * height * 3 / 2);
    for (uint8_t &sample : frame) {
      state = state * 1664525u + 1013904223u;
      sample = uint8_t(state >> 24);
    }
    clip.frames.push_back(std::move(frame));
  }
  return clip;
}

// Noise at a rate far below what it costs at the highest coded QP: no QP up
// to a ceiling of 51 or below brings such pictures within the buffer (above
// 51 they are skipped), and the encoder says so once, naming the first
// picture that ran the buffer dry at the highest QP allowed (every
// macroblock at its kind's ceiling, or the rows at the highest the rate
// control may choose) and by how much, and the way out the tune leaves.
TEST(PipelineRatecontrol, APictureNoQpHoldsInTheBufferIsSaidOnce) {
  if (kThreadsOnly) GTEST_SKIP() << "one frame thread: nothing for the thread checker";
  const Clip noise = noise_clip(96, 64, 15);
  const std::string fewer_pixels = "; a lower resolution or frame rate needs fewer bits\n";
  const std::string screen_tune = "; meetingScreen is the tune for screen content\n";
  struct Case {
    const char *what;
    const char *tune;
    int qpmax, qpmax_i;
    int rate;             // kbit/s, the maximum rate and the buffer in kbit alike
    int first;            // the picture said, -1: none
    int qp;               // said
    std::string way_out;  // the end of the line
  };
  const Case cases[] = {
      {"camera tune", "zerolatency", 51, 51, 20, 1, 51, fewer_pixels},
      {"camera tune, its own", "meetingCamera", 51, 51, 20, 1, 51, fewer_pixels},
      {"screen tune at the caller's ceiling", "meetingScreen", 40, 40, 20, 1, 40, "\n"},
      {"recording tune", "meetingRecord", 51, 51, 20, 1, 51, screen_tune},
      {"untuned", "default", 51, 51, 20, 1, 51, screen_tune},
      // The key picture's macroblocks at their own ceiling, its rows below
      // the highest QP the rate control may choose.
      {"every macroblock at the key pictures' ceiling", "zerolatency", 51, 30, 20, 0, 30, fewer_pixels},
      // The key picture's rows above the highest QP the rate control may
      // choose, its macroblocks below their own ceiling.
      {"only the rows at the ceiling", "zerolatency", 30, 51, 20, 0, 30, fewer_pixels},
      {"above 51 the pictures are skipped within it", "zerolatency", 69, 69, 20, -1, 0, ""},
      {"a rate that carries the noise", "zerolatency", 69, 69, 20000, -1, 0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> warnings;
    RateSettings s{c.tune, 10, 1, c.rate, c.rate, c.rate, false};
    s.qpmax = c.qpmax;
    s.qpmax_i = c.qpmax_i;
    s.warnings = &warnings;
    const RateRun run = encode_at_rate(noise, s);
    ASSERT_EQ(run.bits.size(), noise.frames.size());
    std::vector<std::string> said;
    for (const std::string &line : warnings)
      if (line.find("VBV buffer dry") != std::string::npos) said.push_back(line);
    // The decoder's buffer, 90 % full at the start and fed at the maximum
    // rate; a picture that finds it short waits for its bits, after which
    // the buffer starts empty.
    const double size = c.rate * 1000.0, per_frame = size / fps_of(noise);
    double fill = 0.9 * size, short_bits = 0;
    int dry_at_ceiling = 0;
    for (size_t i = 0; i < run.bits.size(); i++) {
      fill -= double(run.bits[i]);
      dry_at_ceiling += fill < 0 && run.qp[i] == c.qpmax;
      if (int(i) == c.first) short_bits = -fill;
      fill = std::min(std::max(fill, 0.0) + per_frame, size);
    }
    if (c.first < 0) {
      EXPECT_EQ(dry_at_ceiling, 0);
      EXPECT_TRUE(said.empty()) << said.front();
      continue;
    }
    EXPECT_GT(short_bits, 0) << "picture " << c.first << " runs the buffer dry";
    ASSERT_EQ(said.size(), 1u) << "once for the whole stream";
    int picture = -1, qp = -1;
    double kbit = -1;
    ASSERT_EQ(std::sscanf(said[0].c_str(), "1:picture %d ran the VBV buffer dry by %lf kbit at QP %d", &picture,
                          &kbit, &qp),
              3)
        << said[0];
    EXPECT_EQ(picture, c.first) << said[0];
    EXPECT_NEAR(kbit, short_bits / 1000, 0.1) << said[0];
    EXPECT_EQ(qp, c.qp) << said[0];
    EXPECT_EQ(said[0].substr(said[0].find(" kbit buffer") + 12), c.way_out) << said[0];
    expect_decodes(run, noise.frames.size(), c.tune);
  }
}

// Five seconds of a terminal beside a webcam, the middle of the picture
// across its whole width: coded at low QPs, where the bits of text and flat
// areas fall far faster than 1 / qscale.
const Clip &terminal_and_webcam() {
  static const Clip clip = clip::crop_at(clip::read_y4m(kMixedClipPath.c_str(), 150), 0, 176, 1280, 368);
  return clip;
}

// Five seconds of flowers and foliage in the wind, the middle of the
// picture: camera content, whose bits follow 1 / qscale closely.
const Clip &flowers() {
  static const Clip clip = clip::crop_at(clip::read_y4m(kFlowerClipPath.c_str(), 150), 160, 88, 960, 544);
  return clip;
}

// Five seconds of a fixed camera on a still room, with a sensor's grain:
// its P frames cost near their intra cost at low QPs and next to nothing a
// few QPs up, where the grain is quantised away.
const Clip &still_room() {
  static const Clip clip = low_detail::make("room", 125);
  return clip;
}

TEST(PipelineRatecontrol, NewTargetHoldsWithinASecond) {
  if (kThreadsOnly) GTEST_SKIP() << "one frame thread: nothing for the thread checker";
  struct TargetCase {
    const char *what;
    const Clip &(*clip)();
    size_t frames;  // of the clip, from its start
    int preset;
    int change_seconds;
    int from, to;  // kbit/s
    // Each second from a second after the change within this fraction of the
    // new target; 0: on the new rate's side of the two (their geometric mean),
    // where scene cuts swing single seconds.
    double each_second;
    // The second from the change within this fraction of the new target
    // (a host's bandwidth estimator reads most into it); 0: not checked.
    double first_second;
  };
  const int low = scaled_kbps(500), high = scaled_kbps(1200);
  const TargetCase cases[] = {
      {"camera with scene cuts", ten_seconds, 250, 5, 4, high, low, 0, 0},
      {"camera with scene cuts", ten_seconds, 250, 5, 4, low, high, 0, 0},
      // The whole picture's 2000 and 500 kbit/s, scaled to the part.
      {"terminal and webcam", terminal_and_webcam, 150, 8, 2, 1020, 255, 0.15, 0.15},
      {"terminal and webcam", terminal_and_webcam, 150, 8, 2, 255, 1020, 0.15, 0.15},
      // Camera content keeps what the rate model learnt before the change,
      // and the second of the change stays near the target; after a longer
      // call, the frames that lean on references coded at the old QP too.
      {"flowers", flowers, 90, 8, 1, 1133, 283, 0.15, 0.08},
      {"flowers", flowers, 150, 8, 4, 1133, 283, 0, 0.08},
      // Grainy frames that code far below a small buffer's share let their
      // QP fall again. The first second codes some 17 % under: the QP's
      // climb passes the level where the grain is quantised away. Were the
      // model to keep what it learnt before at its old level, 30 %.
      {"still room", still_room, 125, 8, 2, 2000, 250, 0.1, 0.2},
  };
  for (const TargetCase &c : cases) {
    SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(c.from) + " to " + std::to_string(c.to) + " kbit/s after " +
                 std::to_string(c.change_seconds) + " s");
    ASSERT_GE(c.clip().frames.size(), c.frames) << "the clip is missing or short";
    Clip clip = c.clip();
    clip.frames.resize(c.frames);
    const double fps = fps_of(clip);
    const int change = c.change_seconds * clip.fps_num / clip.fps_den;
    // Together the seconds from a second after the change average near the
    // new target, and every one keeps to the new buffer.
    RateSettings s{"meetingCamera", c.preset, 1, c.from, c.from, c.from, true, change, c.to};
    const RateRun run = encode_at_rate(clip, s);
    ASSERT_EQ(run.bits.size(), clip.frames.size());
    EXPECT_GE(lowest_buffer(s, run.bits, fps), 0);
    const size_t second = size_t(std::lround(fps));
    if (c.first_second > 0) {
      EXPECT_NEAR(kbps(run.bits, change, change + second, fps), c.to, c.first_second * c.to)
          << "the second from the change";
    }
    const double between = std::sqrt(double(c.from) * c.to);
    for (size_t from = change + second; from + second <= run.bits.size(); from += second) {
      const double rate = kbps(run.bits, from, from + second, fps);
      if (c.each_second > 0)
        EXPECT_NEAR(rate, c.to, c.each_second * c.to) << "second from " << from;
      else
        EXPECT_LT((rate - between) * (c.from - c.to), 0) << "second from " << from;
    }
    if (change + second < run.bits.size()) {
      EXPECT_NEAR(kbps(run.bits, change + second, run.bits.size(), fps), c.to, 0.1 * c.to);
    }
    expect_decodes(run, clip.frames.size(), "reconfigured");
  }
}

// With a variable frame rate the rate control counts time by the frames'
// durations; stamps one frame apart are the constant rate's clock. A
// reconfiguration that keeps the target, whatever it changes, must leave
// both streams alike and on that target.
TEST(PipelineRatecontrol, VariableRateHoldsItsTargetAcrossReconfiguration) {
  if (kThreadsOnly) GTEST_SKIP() << "one frame thread: nothing for the thread checker";
  Clip clip = ten_seconds();
  ASSERT_EQ(clip.frames.size(), 250u) << kClipPath << " is missing or short";
  clip.frames.resize(150);
  const double fps = fps_of(clip);
  const int rate = scaled_kbps(800);
  struct Change {
    const char *what;
    void (*change)(oriel_param *);
  };
  const Change changes[] = {
      {"buffer doubled", [](oriel_param *next) { next->vbv_bufsize *= 2; }},
      {"a QP limit never reached", [](oriel_param *next) { next->qpmax = 60; }},
  };
  const int change_at = 2 * clip.fps_num / clip.fps_den;
  for (const Change &c : changes) {
    SCOPED_TRACE(c.what);
    RateSettings s{"meetingCamera", 5, 1, rate, rate, rate, true, change_at};
    s.change = c.change;
    const RateRun constant = encode_at_rate(clip, s);
    s.vfr = true;
    const RateRun variable = encode_at_rate(clip, s);
    ASSERT_EQ(variable.bits.size(), clip.frames.size());
    EXPECT_EQ(variable.bits, constant.bits);
    // A doubled buffer lets the model run some 8 % low from a second after
    // the change; weighed against the time since the change alone, the bits
    // so far push it 25 % low.
    const size_t settled = size_t(change_at) + size_t(std::lround(fps));
    EXPECT_NEAR(kbps(variable.bits, settled, variable.bits.size(), fps), rate, 0.15 * rate);
    expect_decodes(variable, clip.frames.size(), c.what);
  }
}

// A nanosecond clock passes 2^31 ticks after 64 frames at 30 fps: the
// variable frame rate's average bitrate must hold past that point as the
// constant rate's does on the same pictures.
TEST(PipelineRatecontrol, VariableRateHoldsItsTargetPastTwoToThe31Ticks) {
  if (kThreadsOnly) GTEST_SKIP() << "one frame thread: nothing for the thread checker";
  constexpr int kFrames = 200;
  constexpr int64_t kTicksPerSecond = 1000000000;
  size_t bytes[2];
  for (const bool vfr : {false, true}) {
    pipeline::Settings s;
    s.frames = kFrames;
    s.preset = 10;
    for (int i = 0; vfr && i < kFrames; i++) s.pts.push_back(i * kTicksPerSecond / 30);
    s.adjust = [vfr](oriel_param *p) {
      p->fps_num = 30;
      p->bitrate = 150;
      p->vfr = vfr;
      if (vfr) {
        p->timebase_num = 1;
        p->timebase_den = kTicksPerSecond;
      }
    };
    bytes[vfr] = pipeline::expect_decodes_to_recon(s, vfr ? "variable" : "constant").stream.size();
  }
  EXPECT_NEAR(double(bytes[1]), double(bytes[0]), 0.05 * bytes[0]);
}

// Stamps of a 1 MHz clock with a pause of `pause` seconds before frame `resume`.
std::function<int64_t(size_t)> microseconds_with_pause(const Clip &clip, size_t resume, double pause) {
  const double frame = double(clip.fps_den) / clip.fps_num;
  return [=](size_t i) { return std::llround((double(i) * frame + (i >= resume ? pause : 0)) * 1e6); };
}

// The camera stops for ten minutes or an hour, then the call goes on. A
// picture counts no more than a second towards the time the bitrate is
// spent over: after the jump in the stamps the stream goes on as after a
// pause of a second (without a buffer, bit for bit), instead of spending
// the long pause's budget at the lowest QPs.
TEST(PipelineRatecontrol, APauseInTheStampsDoesNotFloodTheLinkAfterwards) {
  if (kThreadsOnly) GTEST_SKIP() << "one frame thread: nothing for the thread checker";
  const Clip &clip = ten_seconds();
  ASSERT_EQ(clip.frames.size(), 250u) << kClipPath << " is missing or short";
  const double fps = fps_of(clip);
  const size_t resume = 100;
  struct Case {
    const char *what;
    double pause;
    int maxrate, bufsize;
  };
  const Case cases[] = {
      {"ten minutes", 600, 0, 0},
      {"an hour", 3600, 0, 0},
      {"an hour, FFmpeg's default buffer", 3600, scaled_kbps(4000), scaled_kbps(8000)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RateSettings s{"meetingCamera", 5, 1, scaled_kbps(200), c.maxrate, c.bufsize, false};
    s.vfr = true;
    s.clock = 1000000;
    s.stamp = microseconds_with_pause(clip, resume, 1);
    const RateRun second = encode_at_rate(clip, s);
    s.stamp = microseconds_with_pause(clip, resume, c.pause);
    const RateRun paused = encode_at_rate(clip, s);
    ASSERT_EQ(paused.bits.size(), clip.frames.size());
    if (c.maxrate) {
      // The buffer, full after the pause, lets the first picture after it be larger.
      const double expected = kbps(second.bits, resume, second.bits.size(), fps);
      EXPECT_NEAR(kbps(paused.bits, resume, paused.bits.size(), fps), expected, 0.1 * expected);
    } else {
      EXPECT_EQ(paused.bits, second.bits);
    }
    expect_decodes(paused, clip.frames.size(), c.what);
  }
}

// How a caller's stamps fall short of a steady clock.
enum class Stamps {
  Repeat,        // every `every`th picture repeats the stamp before it; the clock goes on from the repeat
  RepeatOnTime,  // the same, the pictures after a repeat keeping their own time
  Swap,          // every `every` pictures two neighbours swap their stamps
  HalfBack,      // every `every`th picture half a frame before the one before it, the next on time
  Jitter,        // capture jitter: each stamp up to a frame off its time, either way
  Stale,         // every `every`th picture a capture queue's old one, forty frames behind its time, the next on time
};

std::vector<int64_t> stamps_of(Stamps kind, size_t every, size_t count, int64_t frame) {
  std::vector<int64_t> pts(count);
  for (size_t i = 0; i < count; i++) pts[i] = int64_t(i) * frame;
  std::mt19937 rng(64);
  for (size_t i = 1; i < count; i++) {
    const bool chosen = i % every == every - 1;
    switch (kind) {
      case Stamps::Repeat:
        pts[i] = chosen ? pts[i - 1] : pts[i - 1] + frame;
        break;
      case Stamps::RepeatOnTime:
        if (chosen) pts[i] = pts[i - 1];
        break;
      case Stamps::Swap:
        if (chosen) std::swap(pts[i - 1], pts[i]);
        break;
      case Stamps::HalfBack:
        if (chosen) pts[i] = pts[i - 1] - frame / 2;
        break;
      case Stamps::Jitter:
        pts[i] += int64_t(rng() % uint32_t(2 * frame + 1)) - frame;
        break;
      case Stamps::Stale:
        if (chosen) pts[i] -= 40 * frame;
        break;
    }
  }
  return pts;
}

// A capture source that stamps two pictures alike, swaps neighbours, jitters
// or hands out an old picture, or a clock coarser than the pictures, on
// 90 kHz: every few pictures one repeats the stamp before it or steps back.
// The caller's clock (its highest stamp so far) gives such a picture no
// time, and the link
// carries what that clock spans: the rate on it holds, and so does the
// caller's buffer fed at the maximum rate as the clock moves on. The stamps
// given out still increase.
TEST(PipelineRatecontrol, RepeatedStampsHoldTheRateOnTheCallersClock) {
  if (kThreadsOnly) GTEST_SKIP() << "one frame thread: nothing for the thread checker";
  const Clip &clip = ten_seconds();
  ASSERT_EQ(clip.frames.size(), 250u) << kClipPath << " is missing or short";
  constexpr int64_t kClock = 90000;
  const int64_t frame = kClock * clip.fps_den / clip.fps_num;
  struct Case {
    const char *what;
    Stamps stamps;
    size_t every;
    bool vbv;  // at the bitrate, a second's buffer
  };
  const Case cases[] = {
      {"every sixth repeated, the clock going on from it", Stamps::Repeat, 6, true},
      {"every third repeated, the clock going on from it", Stamps::Repeat, 3, true},
      {"every sixth repeated, the next picture on time", Stamps::RepeatOnTime, 6, true},
      {"every third repeated, without a VBV", Stamps::Repeat, 3, false},
      {"two neighbours swapped every sixth picture", Stamps::Swap, 6, true},
      {"two neighbours swapped every third picture", Stamps::Swap, 3, true},
      {"every fifth half a frame before the one before it", Stamps::HalfBack, 5, true},
      {"capture jitter of up to a frame", Stamps::Jitter, 1, true},
      {"every tenth 1.6 s behind its time, beyond the clock's longest step", Stamps::Stale, 10, true},
  };
  const int rate = scaled_kbps(400);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<int64_t> pts = stamps_of(c.stamps, c.every, clip.frames.size(), frame);
    std::vector<int64_t> callers_clock(pts.size());
    for (size_t i = 0; i < pts.size(); i++) callers_clock[i] = std::max(pts[i], i ? callers_clock[i - 1] : pts[i]);
    const int vbv = c.vbv ? rate : 0;
    RateSettings s{"meetingCamera", 5, 1, rate, vbv, vbv, false};
    s.vfr = true;
    s.clock = kClock;
    s.stamp = [&pts](size_t i) { return pts[i]; };
    const RateRun run = encode_at_rate(clip, s);
    ASSERT_EQ(run.bits.size(), clip.frames.size());
    vbv::LeakyBucket bucket(rate, rate);
    double bits = 0;
    for (size_t i = 0; i < run.bits.size(); i++) {
      const int64_t until_next = i + 1 < pts.size() ? callers_clock[i + 1] - callers_clock[i] : frame;
      bucket.take(run.bits[i], double(until_next) / kClock);
      bits += double(run.bits[i]);
    }
    const double seconds = double(callers_clock.back() + frame - pts.front()) / kClock;
    EXPECT_NEAR(bits / seconds / 1000, rate, 0.05 * rate);
    if (c.vbv) {
      EXPECT_EQ(bucket.dry_frames(), 0);
    }
    for (size_t i = 1; i < run.pts.size(); i++) EXPECT_GT(run.pts[i], run.pts[i - 1]) << "picture " << i;
    expect_decodes(run, clip.frames.size(), c.what);
  }
}

// Switching vfr on or off, or the clock of the stamps, during a call: the
// time so far and the buffer carry over into the new time base, and the
// rate holds.
TEST(PipelineRatecontrol, VariableRateSwitchedOrANewClockKeepsTheRate) {
  if (kThreadsOnly) GTEST_SKIP() << "one frame thread: nothing for the thread checker";
  const Clip &clip = ten_seconds();
  ASSERT_EQ(clip.frames.size(), 250u) << kClipPath << " is missing or short";
  const double fps = fps_of(clip);
  const int rate = scaled_kbps(400);
  const size_t change_at = 100;
  struct Case {
    const char *what;
    bool vfr;
    int32_t clock, next_clock;
    double spacing;  // frames between the stamps before the change
    int maxrate;
    void (*change)(oriel_param *);
  };
  const Case cases[] = {
      {"vfr switched on", false, 1000000, 1000000, 1, rate,
       [](oriel_param *next) { next->vfr = 1, next->timebase_num = 1, next->timebase_den = 1000000; }},
      {"vfr switched on, no buffer", false, 1000000, 1000000, 1, 0,
       [](oriel_param *next) { next->vfr = 1, next->timebase_num = 1, next->timebase_den = 1000000; }},
      // Half the frame rate until then: the time so far is twice the frames'.
      {"vfr switched off", true, 1000000, 1000000, 2, rate, [](oriel_param *next) { next->vfr = 0; }},
      {"90 kHz to 1 MHz", true, 90000, 1000000, 1, rate, [](oriel_param *next) { next->timebase_den = 1000000; }},
      {"1 MHz to 90 kHz", true, 1000000, 90000, 1, rate, [](oriel_param *next) { next->timebase_den = 90000; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RateSettings s{"meetingCamera", 5, 1, rate, c.maxrate, c.maxrate, true, int(change_at), c.maxrate};
    s.change = c.change;
    s.vfr = c.vfr;
    s.clock = c.clock;
    // From the change on the stamps go on from the last one in the new clock's ticks.
    const double frame = double(clip.fps_den) / clip.fps_num;
    const int64_t last = std::llround(double(change_at - 1) * c.spacing * frame * c.clock);
    s.stamp = [&c, frame, change_at, last](size_t i) {
      if (i < change_at) return std::llround(double(i) * c.spacing * frame * c.clock);
      return last + std::llround(double(i + 1 - change_at) * frame * c.next_clock);
    };
    const RateRun run = encode_at_rate(clip, s);
    EXPECT_EQ(run.reconfig_answer, 0);
    ASSERT_EQ(run.bits.size(), clip.frames.size());
    if (c.maxrate && c.spacing == 1) {  // the decoder's buffer is fed a frame's time between pictures
      EXPECT_GE(lowest_buffer(s, run.bits, fps), 0);
    }
    const size_t settled = change_at + size_t(std::lround(fps));
    EXPECT_NEAR(kbps(run.bits, settled, run.bits.size(), fps), rate, 0.15 * rate);
    expect_decodes(run, clip.frames.size(), c.what);
  }
}

// The long-term sums of average bitrate stay finite and the reported QP is
// the average macroblock QP only when the row control counted every
// macroblock (bitrate modes), the slice QP otherwise.
TEST(PipelineRatecontrolSums, FilledOnlyByTheRowControl) {
  for (const int rc_method : {ORIEL_RC_CQP, ORIEL_RC_ABR}) {
    oriel_param *p = oriel_param_alloc();
    oriel_param_default(p);
    p->width = 64;
    p->height = 48;
    p->fps_num = 30;
    p->rc_method = rc_method;
    p->qp = 30;
    p->bitrate = 300;
    p->log_level = -1;
    oriel_encoder *e = oriel_encoder_open(p);
    ASSERT_NE(e, nullptr);
    std::vector<uint8_t> planes[3];
    EncOutput out;
    std::vector<int32_t> qps;
    for (int i = 0; i < 6; i++) {
      pipeline::fill_picture(i, 64, 48, planes);
      EncPicture pic{};
      pic.pts = i;
      for (int k = 0; k < 3; k++) {
        pic.plane[k] = planes[k].data();
        pic.stride[k] = k ? 32 : 64;
      }
      if (oriel_encoder_encode(e, &pic, &out)) qps.push_back(out.qp);
    }
    const oriel_ns::RateControl *rc = e->rate_control;
    EXPECT_TRUE(std::isfinite(rc->complexity_sum)) << rc_method;
    EXPECT_TRUE(std::isfinite(rc->wanted_bits)) << rc_method;
    // Constant QP 30: the I picture lowered by the I/P ratio (6 log2 1.4).
    for (size_t i = 0; i < qps.size(); i++) {
      if (rc_method == ORIEL_RC_CQP) {
        EXPECT_EQ(qps[i], i == 0 ? 27 : 30) << i;
      } else {
        EXPECT_GT(qps[i], 0) << i;
      }
    }
    oriel_encoder_close(e);
    oriel_param_free(p);
  }
}

}  // namespace
