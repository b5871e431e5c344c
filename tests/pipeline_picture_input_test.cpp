// What the encoder makes of the caller's pictures and time stamps: stamps
// from below zero, a clock that steps back, a picture with a plane that
// cannot be read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "pipeline_support.h"

namespace {

using pipeline::Settings;

std::vector<std::string> g_log;
// Errors and warnings, without the configuration summary that passes every level.
void capture(void *, int32_t level, const char *format, va_list args) {
  if (level == ORIEL_LOG_ALWAYS) return;
  char line[512];
  std::vsnprintf(line, sizeof line, format, args);
  g_log.push_back(std::to_string(level) + ":" + line);
}

// A millisecond clock at 30 fps under average bitrate, its log captured.
Settings ms_clock(int vfr, std::vector<int64_t> pts) {
  Settings s;
  s.frames = static_cast<int>(pts.size());
  s.pts = std::move(pts);
  s.dump_recon = false;
  s.adjust = [vfr](oriel_param *p) {
    p->vfr = vfr;
    p->timebase_num = 1;
    p->timebase_den = 1000;
    p->log_level = ORIEL_LOG_WARNING;
    p->log_callback = capture;
  };
  return s;
}

std::vector<int64_t> steady_stamps(int frames, int64_t first) {
  std::vector<int64_t> pts;
  for (int i = 0; i < frames; i++) pts.push_back(first + 33 * i);
  return pts;
}

TEST(PictureInput, IncreasingStampsFromBelowZeroAreTakenAsTheyAre) {
  for (int vfr : {0, 1}) {
    const std::vector<int64_t> pts = steady_stamps(12, -200);
    g_log.clear();
    const pipeline::Result below = pipeline::encode(ms_clock(vfr, pts));
    ASSERT_TRUE(below.opened);
    EXPECT_EQ(below.output_pts, pts) << "vfr " << vfr;
    EXPECT_EQ(g_log, std::vector<std::string>{}) << "vfr " << vfr;
    // The same clock from zero codes the same pictures.
    const pipeline::Result from_zero = pipeline::encode(ms_clock(vfr, steady_stamps(12, 0)));
    EXPECT_EQ(below.stream, from_zero.stream) << "vfr " << vfr;
  }
}

// A clock that steps back five frames: the stamps given out stay increasing,
// meet the caller's own again once these pass the last given out, and the
// rate control counts the caller's clock. Without vfr that is a frame a
// picture, so the pictures code as a steady clock codes them; under vfr the
// clock is the highest stamp so far: the picture that steps back and those
// after it up to the highest share its instant, as if they repeated the
// stamp before them, and the one that passes the clock is given its step.
TEST(PictureInput, AStepBackLeavesNoLastingOffset) {
  constexpr int kFrames = 24, kStepAt = 6, kStepBack = 5;
  std::vector<int64_t> pts = steady_stamps(kFrames, 0);
  for (int i = kStepAt; i < kFrames; i++) pts[size_t(i)] -= 33 * kStepBack;
  for (int vfr : {0, 1}) {
    g_log.clear();
    const pipeline::Result stepped = pipeline::encode(ms_clock(vfr, pts));
    ASSERT_TRUE(stepped.opened);
    ASSERT_EQ(stepped.output_pts.size(), size_t(kFrames));
    for (int i = 1; i < kFrames; i++)
      EXPECT_GT(stepped.output_pts[size_t(i)], stepped.output_pts[size_t(i - 1)]) << "vfr " << vfr << ", picture " << i;
    // Behind until the caller's stamps pass the last given out (165 ms):
    // that is the step back's length, plus the repaired ones' own ticks.
    const int back_in_step = kStepAt + kStepBack + 1;
    for (int i = back_in_step; i < kFrames; i++)
      EXPECT_EQ(stepped.output_pts[size_t(i)], pts[size_t(i)]) << "vfr " << vfr << ", picture " << i;
    // Without vfr open takes 1/fps as the time base: the stamp that goes back
    // lands a tick on, not 33, and the run is one shorter.
    const int more = vfr ? kStepBack : kStepBack - 1;
    const std::vector<std::string> warnings = {"1:pts 33 should be increased\n",
                                               "1:pts should be increased: " + std::to_string(more) +
                                                   " more repaired\n"};
    EXPECT_EQ(g_log, warnings) << "vfr " << vfr;
    std::vector<int64_t> same = steady_stamps(kFrames, 0);
    for (int i = 1; vfr && i < kFrames; i++)
      same[size_t(i)] = same[size_t(i - 1)] + (i >= kStepAt && i < kStepAt + kStepBack ? 0 : 33);
    EXPECT_EQ(stepped.stream, pipeline::encode(ms_clock(vfr, same)).stream) << "vfr " << vfr;
  }
}

// A clock that keeps repeating stamps (every third picture here, the others
// ten seconds apart on a millisecond clock) is named once with its first
// repaired stamp, then summed up once a minute of the stamps given out, and
// at the end of input or, without a drain, at close: not a line or two for
// each repaired picture.
TEST(PictureInput, RepairedStampsAreNamedOnceThenSummedUpOnceAMinute) {
  constexpr int kPictures = 24;
  std::vector<int64_t> pts;
  for (int i = 0; i < kPictures; i++) pts.push_back(i % 3 == 2 ? pts.back() : (i - i / 3) * int64_t(10000));
  for (bool drain : {true, false}) {
    g_log.clear();
    const Settings s = ms_clock(1, pts);
    oriel_param *p = pipeline::record_for(s);
    s.adjust(p);
    oriel_encoder *e = oriel_encoder_open(p);
    ASSERT_NE(e, nullptr);
    // Each line with the number of pictures submitted when it came.
    std::vector<std::string> lines;
    auto tag_new_lines = [&](int submitted) {
      for (size_t i = lines.size(); i < g_log.size(); i++) lines.push_back(std::to_string(submitted) + " " + g_log[i]);
    };
    std::vector<uint8_t> planes[3];
    EncOutput out;
    for (int i = 0; i < kPictures; i++) {
      pipeline::fill_picture(i, s.width, s.height, planes);
      EncPicture picture{};
      picture.pts = pts[size_t(i)];
      for (int c = 0; c < 3; c++) {
        picture.plane[c] = planes[c].data();
        picture.stride[c] = c ? s.width / 2 : s.width;
      }
      oriel_encoder_encode(e, &picture, &out);
      tag_new_lines(i + 1);
    }
    while (drain && oriel_encoder_encode(e, nullptr, &out)) {
    }
    oriel_encoder_close(e);
    oriel_param_free(p);
    tag_new_lines(kPictures);
    // Repaired: pictures 2, 5, 8, ..., given out at 10033, 30033, 50033, ...
    const std::vector<std::string> expected = {
        "3 1:pts 10000 should be increased\n", "12 1:pts should be increased: 3 more repaired\n",
        "21 1:pts should be increased: 3 more repaired\n", "24 1:pts should be increased: 1 more repaired\n"};
    EXPECT_EQ(lines, expected) << (drain ? "drained" : "closed without a drain");
  }
}

struct PlaneRun {
  std::vector<uint8_t> stream;
  std::vector<int32_t> returned;
  std::vector<int32_t> refused;  // oriel_encoder_last_refused after each picture offered
  std::vector<std::string> errors;
};

// What makes a plane of a picture unreadable.
enum class Unreadable {
  NullPlane,
  ZeroStride,
  NarrowerStride,
  NarrowerBottomUpStride,
  LargestStride,
  MostNegativeStride,
  TwoGiBSpan,
};

struct UnreadableCase {
  const char *what;
  Unreadable fault;
};
const UnreadableCase kUnreadable[] = {
    {"a null plane", Unreadable::NullPlane},
    {"a stride of 0", Unreadable::ZeroStride},
    {"a stride one below the width", Unreadable::NarrowerStride},
    {"a negative stride one below the width", Unreadable::NarrowerBottomUpStride},
    {"the largest stride", Unreadable::LargestStride},
    {"the most negative stride", Unreadable::MostNegativeStride},
    {"the narrowest stride whose plane spans 2 GiB", Unreadable::TwoGiBSpan},
};

// The stride a picture gives for a plane of that size.
int32_t stride_with(Unreadable fault, int width, int height) {
  switch (fault) {
    case Unreadable::ZeroStride:
      return 0;
    case Unreadable::NarrowerStride:
      return width - 1;
    case Unreadable::NarrowerBottomUpStride:
      return -(width - 1);
    case Unreadable::LargestStride:
      return INT32_MAX;
    case Unreadable::MostNegativeStride:
      return INT32_MIN;
    case Unreadable::TwoGiBSpan:
      return int32_t(((int64_t{1} << 31) - width + height - 2) / (height - 1));
    case Unreadable::NullPlane:
      break;
  }
  return width;
}

std::string refusal(int64_t pts, int plane, int width, int height, Unreadable fault) {
  const std::string head = "0:picture with pts " + std::to_string(pts) + " refused: plane " + std::to_string(plane);
  if (fault == Unreadable::NullPlane) return head + " is null\n";
  const int32_t stride = stride_with(fault, width, height);
  if (std::abs(int64_t{stride}) < width)
    return head + " stride " + std::to_string(stride) + " is narrower than its width " + std::to_string(width) + "\n";
  return head + " stride " + std::to_string(stride) + " spans 2 GiB or more over its " + std::to_string(height) +
         " rows\n";
}

// Offers picture i to the encoder, spoilt or left out as the caller wants:
// what encode answered, or -1 when the picture was left out.
using Submit = std::function<int32_t(oriel_encoder *, int i, EncPicture &, EncOutput &)>;

// Submits pictures 0 .. frames - 1 through submit, then drains.
PlaneRun encode_each(const Settings &s, const Submit &submit) {
  PlaneRun run;
  oriel_param *p = pipeline::record_for(s);
  p->log_level = ORIEL_LOG_ERROR;
  p->log_callback = capture;
  g_log.clear();
  oriel_encoder *encoder = oriel_encoder_open(p);
  EXPECT_NE(encoder, nullptr);
  if (encoder) {
    std::vector<uint8_t> planes[3];
    EncOutput out;
    for (int i = 0; i < s.frames; i++) {
      pipeline::fill_picture(i, s.width, s.height, planes);
      EncPicture pic{};
      pic.pts = i;
      for (int k = 0; k < 3; k++) {
        pic.plane[k] = planes[k].data();
        pic.stride[k] = k ? s.width / 2 : s.width;
      }
      const int32_t got = submit(encoder, i, pic, out);
      if (got < 0) continue;
      run.returned.push_back(got);
      run.refused.push_back(oriel_encoder_last_refused(encoder));
      if (got) pipeline::append_access_unit(run.stream, out);
    }
    while (oriel_encoder_encode(encoder, nullptr, &out)) pipeline::append_access_unit(run.stream, out);
    oriel_encoder_close(encoder);
  }
  oriel_param_free(p);
  run.errors = g_log;
  return run;
}

// Submits pictures 0 .. frames - 1 but `skipped`; with plane >= 0 that
// picture is submitted with that plane made unreadable instead.
PlaneRun encode_with_an_unreadable_plane(const Settings &s, int skipped, int plane, Unreadable fault) {
  return encode_each(s, [&](oriel_encoder *encoder, int i, EncPicture &pic, EncOutput &out) {
    if (i == skipped && plane < 0) return -1;
    if (i == skipped) {
      if (fault == Unreadable::NullPlane) pic.plane[plane] = nullptr;
      pic.stride[plane] = stride_with(fault, pic.stride[plane], plane ? s.height / 2 : s.height);
    }
    return oriel_encoder_encode(encoder, &pic, &out);
  });
}

constexpr int kRefused = 4;

// One frame thread and three, over three GOPs with picture kRefused in the
// second: the key frames after a refusal come where the pictures taken put
// them.
std::vector<Settings> refusal_settings() {
  Settings one_thread;
  one_thread.frames = 8;
  one_thread.adjust = [](oriel_param *p) { p->keyint = 3; };
  Settings frame_threads = one_thread;
  frame_threads.tune = "meetingRecord";
  frame_threads.preset = 10;
  frame_threads.frame_threads = 3;
  return {one_thread, frame_threads};
}

// Submits picture kRefused with each plane made unreadable in each way in
// turn, naming the case on standard error before it starts and after it
// with what went wrong: the picture taken, another log, or a stream other
// than `without`'s. Exits 0 when nothing did.
[[noreturn]] void expect_every_unreadable_plane_refused(const Settings &s, const PlaneRun &without) {
  bool refused_alike = true;
  for (const UnreadableCase &c : kUnreadable) {
    for (int plane = 0; plane < 3; plane++) {
      const std::string what = std::string(c.what) + " for plane " + std::to_string(plane);
      std::fprintf(stderr, "%s\n", what.c_str());
      const PlaneRun run = encode_with_an_unreadable_plane(s, kRefused, plane, c.fault);
      const int width = plane ? s.width / 2 : s.width, height = plane ? s.height / 2 : s.height;
      std::string wrong;
      if (run.returned[kRefused] != 0) wrong += " encode answered 1;";
      std::vector<int32_t> refused(size_t(s.frames), 0);
      refused[kRefused] = 1;
      if (run.refused != refused) wrong += " oriel_encoder_last_refused did not tell this picture alone;";
      if (run.errors != std::vector<std::string>{refusal(kRefused, plane, width, height, c.fault)}) {
        wrong += run.errors.empty() ? " nothing was logged" : " the log held";
        for (const std::string &line : run.errors) wrong += " \"" + line.substr(0, line.size() - 1) + "\"";
        wrong += ";";
      }
      if (run.stream != without.stream) wrong += " the stream differs;";
      if (wrong.empty()) continue;
      std::fprintf(stderr, "%s:%s\n", what.c_str(), wrong.c_str());
      refused_alike = false;
    }
  }
  std::exit(refused_alike ? 0 : 1);
}

// A picture with a plane that cannot be read (a null plane, a stride of
// either sign narrower than the plane, or one that spreads its rows over 2
// GiB) is refused at the picture: an error naming the plane, 0 from encode,
// and the stream goes on as if it had not been given, with frames in flight
// on frame threads too.
TEST(PictureInput, APictureWithAnUnreadablePlaneIsRefused) {
  for (const Settings &s : refusal_settings()) {
    const PlaneRun without = encode_with_an_unreadable_plane(s, kRefused, -1, Unreadable::NullPlane);
    ASSERT_FALSE(without.stream.empty());
    // In a child process: a picture that is not refused is read, and a fault
    // there ends the cases with the name of the one that was read instead
    // of ending this test binary.
    EXPECT_EXIT(expect_every_unreadable_plane_refused(s, without), ::testing::ExitedWithCode(0), "") << s.tune;
  }
}

// An encode call without an output record has nowhere to put an access
// unit: it is refused as a picture with an unreadable plane is, an error
// saying so, 0, and the picture neither queued nor counted; a drain without
// one is refused too and leaves the frames in flight for the next call.
TEST(PictureInput, AnEncodeCallWithoutAnOutputRecordIsRefused) {
  for (const Settings &s : refusal_settings()) {
    SCOPED_TRACE(s.tune);
    const PlaneRun without = encode_with_an_unreadable_plane(s, kRefused, -1, Unreadable::NullPlane);
    ASSERT_FALSE(without.stream.empty());
    // After the last picture, a drain without an output record first.
    const PlaneRun run = encode_each(s, [&s](oriel_encoder *encoder, int i, EncPicture &pic, EncOutput &out) {
      if (i == kRefused) {
        EXPECT_EQ(oriel_encoder_encode(encoder, &pic, nullptr), 0);
        EXPECT_EQ(oriel_encoder_last_refused(encoder), 1);
        return -1;
      }
      const int32_t got = oriel_encoder_encode(encoder, &pic, &out);
      EXPECT_EQ(oriel_encoder_last_refused(encoder), 0) << "picture " << i;
      if (i == s.frames - 1) {
        EXPECT_EQ(oriel_encoder_encode(encoder, nullptr, nullptr), 0);
        EXPECT_EQ(oriel_encoder_last_refused(encoder), 1);
      }
      return got;
    });
    EXPECT_EQ(run.errors, (std::vector<std::string>{"0:picture with pts 4 refused: no output record to fill\n",
                                                    "0:drain refused: no output record to fill\n"}));
    EXPECT_EQ(run.stream, without.stream);
  }
}

}  // namespace
