// Reconfiguration as a C caller makes it, through the public interface
// alone: the record it opened with, as open handed it back, with a field
// changed and offered again.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "clip_encode.h"
#include "log_lines.h"
#include "oracle/oracle.h"
#include "oriel.h"
#include "pipeline_support.h"
#include "vbv_bucket.h"

namespace {

// The thread-sanitizer build runs only what starts threads; nothing here does.
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadsOnly = true;
#else
constexpr bool kThreadsOnly = false;
#endif

struct CallerRun {
  bool opened = false;
  std::vector<int64_t> bits;  // of each access unit, in output order
  std::vector<uint8_t> stream;
  std::vector<std::string> log;  // "level:text", from the reconfiguration on (from open without one)
  int32_t answer = -1;           // to the reconfiguration
};

// A defaulted record with `settings` applied is opened; before picture
// `change_at` the caller changes its own record and offers it again.
// picture(i) gives picture i, stamp included.
CallerRun run_as_caller(size_t frames, const std::function<void(oriel_param *)> &settings,
                        const std::function<EncPicture(size_t)> &picture, size_t change_at,
                        const std::function<void(oriel_param *)> &change) {
  CallerRun run;
  oriel_param *p = oriel_param_alloc();
  oriel_param_default(p);
  p->repeat_headers = 1;
  p->log_level = ORIEL_LOG_INFO;
  p->log_callback = oriel_ns::capture_log_lines;
  p->log_user = &run.log;
  settings(p);
  oriel_encoder *e = oriel_encoder_open(p);
  run.opened = e != nullptr;
  EncOutput out;
  auto keep = [&] { run.bits.push_back(8 * pipeline::append_access_unit(run.stream, out)); };
  for (size_t i = 0; e && i < frames; i++) {
    if (i == change_at) {
      run.log.clear();
      change(p);
      run.answer = oriel_encoder_reconfig(e, p);
    }
    const EncPicture pic = picture(i);
    if (oriel_encoder_encode(e, &pic, &out)) keep();
  }
  while (e && oriel_encoder_encode(e, nullptr, &out)) keep();
  oriel_encoder_close(e);
  oriel_param_free(p);
  return run;
}

double kbps(const std::vector<int64_t> &bits, size_t from, size_t to, double fps) {
  double sum = 0;
  for (size_t i = from; i < to; i++) sum += double(bits[i]);
  return sum / ((to - from) / fps) / 1000;
}

bool logged(const std::vector<std::string> &log, const std::string &line) {
  return std::find(log.begin(), log.end(), line) != log.end();
}

void expect_decodes(const CallerRun &run, size_t frames) {
  const oracle::Decoded d = oracle::decode_annexb(run.stream.data(), run.stream.size());
  EXPECT_TRUE(d.clean()) << d.report();
  EXPECT_EQ(d.pictures.size(), frames);
}

// A caller opens without vfr, its stamps on a 1 MHz clock; open writes the
// time base 1/fps back into its record. Setting vfr there later must not
// read the stamps in that time base: the clock of the stamps is the one the
// record had at open, and the rate and the caller's buffer hold.
TEST(PipelineCallerRecord, VfrSwitchedOnInTheOpeningRecordKeepsTheRate) {
  if (kThreadsOnly) GTEST_SKIP() << "one frame thread: nothing for the thread checker";
  constexpr int kWidth = 160, kHeight = 96;
  constexpr size_t kSwitch = 300, kMinute = 1800;
  struct Case {
    const char *what;
    int32_t maxrate, bufsize;
  };
  const Case cases[] = {{"with a VBV of 400 kbit/s and 400 kbit", 400, 400}, {"without a VBV", 0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> planes[3];
    auto picture = [&planes](size_t i) {
      pipeline::fill_picture(int(i), kWidth, kHeight, planes);
      EncPicture pic{};
      pic.pts = int64_t(i) * 33333;
      for (int k = 0; k < 3; k++) {
        pic.plane[k] = planes[k].data();
        pic.stride[k] = k ? kWidth / 2 : kWidth;
      }
      return pic;
    };
    const CallerRun run = run_as_caller(
        kSwitch + kMinute,
        [&c](oriel_param *p) {
          p->preset = 10;
          oriel_param_apply_preset(p);
          p->width = kWidth;
          p->height = kHeight;
          p->fps_num = 30;
          p->timebase_num = 1;
          p->timebase_den = 1000000;
          p->bitrate = 200;
          p->vbv_maxrate = c.maxrate;
          p->vbv_bufsize = c.bufsize;
        },
        picture, kSwitch, [](oriel_param *p) { p->vfr = 1; });
    ASSERT_TRUE(run.opened);
    EXPECT_EQ(run.answer, 0);
    ASSERT_EQ(run.bits.size(), kSwitch + kMinute);
    EXPECT_NEAR(kbps(run.bits, kSwitch, run.bits.size(), 30), 200, 40);
    if (c.maxrate) {
      vbv::LeakyBucket bucket(c.maxrate, c.bufsize);
      for (int64_t bits : run.bits) bucket.take(bits, 0.033333);
      EXPECT_EQ(bucket.dry_frames(), 0);
    }
    expect_decodes(run, kSwitch + kMinute);
  }
}

// A maximum rate the caller gives at reconfiguration caps the bitrate, which
// comes down to it with a warning, as a link that shrinks needs; one that
// open raised to the bitrate stands for the bitrate while the caller leaves
// it as it was.
TEST(PipelineCallerRecord, AMaximumRateGivenAtReconfigurationCapsTheBitrate) {
  if (kThreadsOnly) GTEST_SKIP() << "one frame thread: nothing for the thread checker";
  static const clip::Clip camera =
      clip::read_y4m((std::string(ORIEL_CLIP_DIR) + "/camera_bikes_scenecuts_640x272.y4m").c_str(), 150);
  ASSERT_EQ(camera.frames.size(), 150u) << "camera clip missing or short";
  const double fps = double(camera.fps_num) / camera.fps_den;
  constexpr size_t kChange = 20;
  const std::string kCbr = "1:WARNING: max bitrate less than average bitrate, assuming CBR\n";
  struct Case {
    const char *what;
    int32_t bitrate, maxrate, bufsize;  // at open
    void (*change)(oriel_param *);
    int32_t maxrate_after;  // that the caller's buffer is fed at from the change on
    bool capped;            // the bitrate is brought down to the cap
  };
  const Case cases[] = {
      {"vbv-maxrate lowered to 300", 1000, 1000, 1000, [](oriel_param *p) { p->vbv_maxrate = 300; }, 300, true},
      {"bitrate raised to 1200 under a cap of 600", 600, 600, 600, [](oriel_param *p) { p->bitrate = 1200; }, 600,
       true},
      {"record unchanged since open raised its cap of 300", 1000, 300, 1000, [](oriel_param *) {}, 1000, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto settings = [&c](oriel_param *p) {
      clip::set_preset_and_tune(p, 8, "meetingCamera");
      p->width = camera.width;
      p->height = camera.height;
      p->fps_num = camera.fps_num;
      p->fps_den = camera.fps_den;
      p->bitrate = c.bitrate;
      p->vbv_maxrate = c.maxrate;
      p->vbv_bufsize = c.bufsize;
    };
    auto picture = [](size_t i) { return clip::picture(camera, i); };
    const CallerRun run = run_as_caller(camera.frames.size(), settings, picture, kChange, c.change);
    ASSERT_TRUE(run.opened);
    EXPECT_EQ(run.answer, 0);
    ASSERT_EQ(run.bits.size(), camera.frames.size());
    vbv::LeakyBucket bucket(std::max(c.maxrate, c.bitrate), c.bufsize);
    for (size_t i = 0; i < run.bits.size(); i++) {
      if (i == kChange) bucket.set(c.maxrate_after, c.bufsize);
      bucket.take(run.bits[i], 1 / fps);
    }
    EXPECT_EQ(bucket.dry_frames(), 0);
    EXPECT_EQ(logged(run.log, kCbr), c.capped);
    if (c.capped) {
      EXPECT_LT(kbps(run.bits, kChange + size_t(fps), run.bits.size(), fps), 1.1 * c.maxrate_after);
    } else {
      const CallerRun left = run_as_caller(camera.frames.size(), settings, picture, camera.frames.size(), {});
      EXPECT_EQ(run.stream, left.stream);
    }
    expect_decodes(run, camera.frames.size());
  }
}

// 64x48 pictures of moving content, a stamp each.
EncPicture small_picture(size_t i) {
  static std::vector<uint8_t> planes[3];
  pipeline::fill_picture(int(i), 64, 48, planes);
  EncPicture pic{};
  pic.pts = int64_t(i);
  for (int k = 0; k < 3; k++) {
    pic.plane[k] = planes[k].data();
    pic.stride[k] = k ? 32 : 64;
  }
  return pic;
}

void small_abr(oriel_param *p) {
  p->width = 64;
  p->height = 48;
  p->fps_num = 30;
  p->bitrate = 300;
  p->vbv_maxrate = 300;
  p->vbv_bufsize = 600;
}

// Open keeps a maximum rate below the bitrate from starving the stream by
// raising it, and says so.
TEST(PipelineCallerRecord, OpenSaysWhenItRaisesTheMaximumRate) {
  struct Case {
    int32_t maxrate, bufsize;
    bool warned;
  };
  const Case cases[] = {{300, 600, true}, {0, 600, false}, {1000, 600, false}, {300, 0, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.maxrate) + " kbit/s, " + std::to_string(c.bufsize) + " kbit");
    const CallerRun run = run_as_caller(
        0,
        [&c](oriel_param *p) {
          small_abr(p);
          p->bitrate = 500;
          p->vbv_maxrate = c.maxrate;
          p->vbv_bufsize = c.bufsize;
        },
        small_picture, 0, {});
    EXPECT_TRUE(run.opened);
    EXPECT_EQ(logged(run.log,
                     "1:vbv-maxrate 300 kbit/s is below the bitrate 500 kbit/s: the buffer is refilled at the "
                     "bitrate\n"),
              c.warned);
  }
}

// A change taken is one line naming what it changed; the whole configuration
// follows only at the debug level, so that a host changing its rate before
// every picture is not flooded.
TEST(PipelineCallerRecord, AChangeTakenIsOneLine) {
  struct Case {
    const char *what;
    int32_t log_level;
    void (*change)(oriel_param *);
    const char *line;
    bool configuration;
  };
  const Case cases[] = {
      // Within the level open chose for the small picture's 300 kbit/s.
      {"new bitrate and maximum rate", ORIEL_LOG_INFO, [](oriel_param *p) { p->bitrate = p->vbv_maxrate = 450; },
       "2:reconfig: bitrate 300 -> 450, vbv-maxrate 300 -> 450\n", false},
      {"vfr switched on", ORIEL_LOG_INFO, [](oriel_param *p) { p->vfr = 1; }, "2:reconfig: vfr 0 -> 1\n", false},
      {"new QP bounds at the debug level", ORIEL_LOG_DEBUG,
       [](oriel_param *p) {
         p->qpmin = 20;
         p->qpmax = 40;
       },
       "2:reconfig: qpmin 0 -> 20, qpmax 69 -> 40\n", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const CallerRun run = run_as_caller(
        4,
        [&c](oriel_param *p) {
          small_abr(p);
          p->log_level = c.log_level;
        },
        small_picture, 2, c.change);
    ASSERT_TRUE(run.opened);
    EXPECT_EQ(run.answer, 0);
    ASSERT_FALSE(run.log.empty());
    EXPECT_EQ(run.log.front(), c.line);
    const bool configuration = std::any_of(run.log.begin(), run.log.end(), [](const std::string &line) {
      return line.find("Sub Layers") != std::string::npos;
    });
    EXPECT_EQ(configuration, c.configuration);
    if (!c.configuration) {
      EXPECT_EQ(run.log.size(), 1u);
    }
  }
}

// No rate or buffer size means anything below 0, and no QP lies within an
// inverted pair: such a record is refused with the fields named, at open and
// at reconfiguration, which leaves the stream as it was.
TEST(PipelineCallerRecord, NegativeRatesAndInvertedQpBoundsAreRefused) {
  struct Case {
    const char *name;
    std::function<void(oriel_param *)> spoil;
    std::string at_open, at_reconfig;
  };
  const auto negative = [](int32_t oriel_param::*field) {
    return [field](oriel_param *p) { p->*field = -300; };
  };
  const Case cases[] = {
      {"bitrate", negative(&oriel_param::bitrate), "bitrate -300 is negative: rates and buffer sizes are 0 or more\n",
       "reconfig refused: bitrate -300 is negative; nothing changed\n"},
      {"vbv-maxrate", negative(&oriel_param::vbv_maxrate),
       "vbv-maxrate -300 is negative: rates and buffer sizes are 0 or more\n",
       "reconfig refused: vbv-maxrate -300 is negative; nothing changed\n"},
      {"vbv-bufsize", negative(&oriel_param::vbv_bufsize),
       "vbv-bufsize -300 is negative: rates and buffer sizes are 0 or more\n",
       "reconfig refused: vbv-bufsize -300 is negative; nothing changed\n"},
      {"qpmin over qpmax",
       [](oriel_param *p) {
         p->qpmin = 40;
         p->qpmax = 10;
       },
       "qpmin 40 is above qpmax 10: no QP lies within both\n",
       "reconfig refused: qpmin 40 is above qpmax 10, no QP lies within both; nothing changed\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const CallerRun at_open = run_as_caller(1,
                                            [&c](oriel_param *p) {
                                              small_abr(p);
                                              c.spoil(p);
                                            },
                                            small_picture, 1, {});
    EXPECT_FALSE(at_open.opened);
    EXPECT_TRUE(logged(at_open.log, "0:" + c.at_open));

    const CallerRun left = run_as_caller(4, small_abr, small_picture, 4, {});
    const CallerRun at_reconfig = run_as_caller(4, small_abr, small_picture, 2, c.spoil);
    EXPECT_EQ(at_reconfig.answer, 1);
    EXPECT_EQ(at_reconfig.log, std::vector<std::string>{"1:" + c.at_reconfig});
    EXPECT_EQ(at_reconfig.stream, left.stream);
  }
}

}  // namespace
