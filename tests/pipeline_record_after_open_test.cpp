// What a caller does to its record after open, through the public interface
// as callers hold it: parsing keys into it, opening a second encoder from it,
// freeing it, writing a new size into it. None of it may reach a running
// encoder; a change reaches one only through reconfiguration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config_print.h"
#include "log_lines.h"
#include "oracle/oracle.h"
#include "oriel.h"
#include "pipeline_support.h"
#include "tool_config.h"

namespace {

constexpr int kWidth = 128, kHeight = 96;
constexpr size_t kFrames = 16, kChangeAt = 6;

using Settings = std::function<void(oriel_param *)>;
using Record = std::unique_ptr<oriel_param, decltype(&oriel_param_free)>;

// A silent average-bitrate record of kWidth x kHeight at preset 5, then
// settings.
Record new_record(const Settings &settings) {
  Record p(oriel_param_alloc(), oriel_param_free);
  oriel_param_default(p.get());
  p->preset = 5;
  oriel_param_apply_preset(p.get());
  p->width = kWidth;
  p->height = kHeight;
  p->fps_num = 30;
  p->bitrate = 300;
  p->repeat_headers = 1;
  p->log_callback = [](void *, int32_t, const char *, va_list) {};
  settings(p.get());
  return p;
}

Settings with_tune(const char *tune) {
  return [tune](oriel_param *p) { std::snprintf(p->tune, sizeof p->tune, "%s", tune); };
}

// One encoder's stream, picture by picture.
class Stream {
 public:
  explicit Stream(oriel_param *p) : encoder_(oriel_encoder_open(p)) {}
  ~Stream() { oriel_encoder_close(encoder_); }
  bool opened() const { return encoder_ != nullptr; }
  int32_t reconfig(oriel_param *p) { return oriel_encoder_reconfig(encoder_, p); }
  void encode(size_t i) {
    pipeline::fill_picture(int(i), kWidth, kHeight, planes_);
    EncPicture pic{};
    pic.pts = int64_t(i);
    for (int k = 0; k < 3; k++) {
      pic.plane[k] = planes_[k].data();
      pic.stride[k] = k ? kWidth / 2 : kWidth;
    }
    if (oriel_encoder_encode(encoder_, &pic, &out_)) pipeline::append_access_unit(bytes_, out_);
  }
  // Drains; the whole stream.
  const std::vector<uint8_t> &finish() {
    while (oriel_encoder_encode(encoder_, nullptr, &out_)) pipeline::append_access_unit(bytes_, out_);
    return bytes_;
  }

 private:
  oriel_encoder *encoder_;
  std::vector<uint8_t> planes_[3];
  std::vector<uint8_t> bytes_;
  EncOutput out_{};
};

// The stream of an encoder opened from a record of its own, left alone.
std::vector<uint8_t> alone(const Settings &settings) {
  const Record p = new_record(settings);
  Stream s(p.get());
  EXPECT_TRUE(s.opened());
  for (size_t i = 0; s.opened() && i < kFrames; i++) s.encode(i);
  return s.opened() ? s.finish() : std::vector<uint8_t>{};
}

// Streams compared by size and first differing byte, not dumped.
::testing::AssertionResult same_stream(const std::vector<uint8_t> &coded, const std::vector<uint8_t> &expected) {
  if (coded == expected) return ::testing::AssertionSuccess();
  const auto diff = std::mismatch(coded.begin(), coded.end(), expected.begin(), expected.end());
  return ::testing::AssertionFailure() << coded.size() << " bytes against " << expected.size()
                                       << ", first differing at byte " << (diff.first - coded.begin());
}

void expect_decodes(const std::vector<uint8_t> &stream) {
  const oracle::Decoded d = oracle::decode_annexb(stream.data(), stream.size());
  EXPECT_TRUE(d.clean()) << d.report();
  EXPECT_EQ(d.pictures.size(), kFrames);
}

// A key parsed into the record mid-stream, without reconfiguration: out of
// range, overflowing or merely another tool, the stream stays what it was.
TEST(PipelineRecordAfterOpen, AKeyParsedIntoTheRecordChangesNothing) {
  // Frame threads in flight and key frames after the change, as a recording
  // runs them.
  const Settings recording = [](oriel_param *p) {
    with_tune("meetingRecord")(p);
    p->frame_threads = 4;
    p->keyint = 5;
  };
  struct Case {
    const char *what;
    Settings settings;
    const char *key, *value;
  };
  const Case cases[] = {
      {"zerolatency", with_tune("zerolatency"), "deblock-alpha", "12"},
      {"zerolatency", with_tune("zerolatency"), "deblock-alpha", "99999999999"},
      {"zerolatency", with_tune("zerolatency"), "deblock", "0"},
      {"default", with_tune("default"), "lookahead-cost-scale-th1", "2147483647"},
      {"default", with_tune("default"), "me", "umh"},
      {"default", with_tune("default"), "ref", "1"},
      {"default", with_tune("default"), "trellis", "1"},
      {"default", with_tune("default"), "hb", "1"},
      {"meetingCamera", with_tune("meetingCamera"), "preset", "10"},
      {"meetingRecord, 4 frame threads, keyint 5", recording, "deblock-alpha", "12"},
      {"meetingRecord, 4 frame threads, keyint 5", recording, "deblock", "0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.what) + ", " + c.key + "=" + c.value);
    const std::vector<uint8_t> left = alone(c.settings);
    expect_decodes(left);
    const Record p = new_record(c.settings);
    Stream s(p.get());
    ASSERT_TRUE(s.opened());
    for (size_t i = 0; i < kFrames; i++) {
      if (i == kChangeAt) oriel_param_parse(p.get(), c.key, c.value);
      s.encode(i);
    }
    EXPECT_TRUE(same_stream(s.finish(), left));
  }
}

// Simulcast: one record opens a first encoder, is changed (another tune,
// preset or tool) and opens a second; coded picture by picture in turn, each
// codes what it codes opened from a record of its own.
TEST(PipelineRecordAfterOpen, TwoEncodersFromOneRecordCodeWhatEachCodesAlone) {
  struct Case {
    const char *what;
    Settings first, second;  // second is applied over first
  };
  const Case cases[] = {
      {"meetingCamera, then meetingScreen", with_tune("meetingCamera"), with_tune("meetingScreen")},
      {"meetingScreen, then untuned with one reference", with_tune("meetingScreen"),
       [](oriel_param *p) {
         with_tune("default")(p);
         oriel_param_parse(p, "ref", "1");
       }},
      {"zerolatency, then meetingCamera at preset 10", with_tune("zerolatency"),
       [](oriel_param *p) {
         oriel_param_parse(p, "preset", "10");
         with_tune("meetingCamera")(p);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Settings both = [&c](oriel_param *p) {
      c.first(p);
      c.second(p);
    };
    const std::vector<uint8_t> first_alone = alone(c.first), second_alone = alone(both);
    ASSERT_FALSE(same_stream(first_alone, second_alone)) << "the second setting must code another stream";
    const Record p = new_record(c.first);
    Stream first(p.get());
    c.second(p.get());
    Stream second(p.get());
    ASSERT_TRUE(first.opened() && second.opened());
    for (size_t i = 0; i < kFrames; i++) {
      first.encode(i);
      second.encode(i);
    }
    EXPECT_TRUE(same_stream(first.finish(), first_alone));
    EXPECT_TRUE(same_stream(second.finish(), second_alone));
  }
}

// A caller may free its record once open returns, and reuse the memory for
// another record (which the allocator is apt to hand back): the encoder
// codes on unchanged. The address sanitizer sees any read of the freed one.
TEST(PipelineRecordAfterOpen, ARecordFreedAfterOpenIsNotRead) {
  const std::vector<uint8_t> left = alone(with_tune("meetingScreen"));
  Record p = new_record(with_tune("meetingScreen"));
  Stream s(p.get());
  ASSERT_TRUE(s.opened());
  p.reset();
  const Record other = new_record([](oriel_param *q) {
    with_tune("default")(q);
    oriel_param_parse(q, "preset", "10");
    oriel_param_parse(q, "deblock-alpha", "6");
    oriel_param_parse(q, "ref", "1");
    q->width = 2 * kWidth;
    q->bitrate = 2000;
  });
  for (size_t i = 0; i < kFrames; i++) s.encode(i);
  EXPECT_TRUE(same_stream(s.finish(), left));
}

// The debug statistics measure the PSNR over the size the encoder codes,
// whatever size the caller writes into its record afterwards.
TEST(PipelineRecordAfterOpen, PsnrIsMeasuredOverTheSizeOpened) {
  struct Case {
    const char *what;
    int width, height;
  };
  const Case cases[] = {{"a larger size", 2 * kWidth, 2 * kHeight}, {"a smaller size", kWidth / 2, kHeight / 2}};
  // The summary's lines, which carry the PSNR; the frame lines carry times.
  auto summary = [](const Case *c) {
    std::vector<std::string> log;
    const Record p = new_record([&log](oriel_param *q) {
      q->log_level = ORIEL_LOG_DEBUG;
      q->log_psnr = 1;
      q->log_callback = oriel_ns::capture_log_lines;
      q->log_user = &log;
    });
    {
      Stream s(p.get());
      EXPECT_TRUE(s.opened());
      for (size_t i = 0; s.opened() && i < kFrames; i++) {
        if (c && i == kChangeAt) {
          p->width = c->width;
          p->height = c->height;
        }
        s.encode(i);
      }
      if (s.opened()) s.finish();
    }
    const auto start = std::find_if(log.begin(), log.end(), [](const std::string &line) {
      return line.find("SUMMARY") != std::string::npos;
    });
    return std::vector<std::string>(start, log.end());
  };
  const std::vector<std::string> left = summary(nullptr);
  ASSERT_GE(left.size(), 3u);
  EXPECT_NE(left[1].find("Y-PSNR"), std::string::npos) << left[1];
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(summary(&c), left);
  }
}

// The tool block's file names are texts of the caller's: the encoder keeps
// its own, which its configuration lines at a reconfiguration show.
TEST(PipelineRecordAfterOpen, TheToolBlocksFileNamesAreKeptAtOpen) {
  std::vector<std::string> log;
  std::string name = "camera.yuv";
  const Record p = new_record([&](oriel_param *q) {
    q->log_level = ORIEL_LOG_DEBUG;
    q->log_callback = oriel_ns::capture_log_lines;
    q->log_user = &log;
    q->cfg->InputYuvFile = name.c_str();
  });
  Stream s(p.get());
  ASSERT_TRUE(s.opened());
  name.replace(0, name.size(), "screen.yuv");  // in place: the pointer stays
  s.encode(0);
  log.clear();
  p->bitrate = 400;
  ASSERT_EQ(s.reconfig(p.get()), 0);
  EXPECT_NE(std::find(log.begin(), log.end(), "2:InputYuv       File               : camera.yuv\n"), log.end());
}

// A reconfiguration reads the record it is given but writes nothing into its
// tool block, not even where it retunes the encoder's own (the screen tune's
// fine tune): the record's settings, its tool block among them, print as
// before.
TEST(PipelineRecordAfterOpen, AReconfigurationLeavesTheRecordsToolBlockAlone) {
  const auto printed = [](const oriel_param &record) {
    std::vector<oriel_ns::LogLine> lines;
    oriel_param shown = record;  // the same tool block
    shown.log_level = ORIEL_LOG_DEBUG;
    shown.log_callback = oriel_ns::capture_log_records;
    shown.log_user = &lines;
    oriel_ns::print_config(shown, ORIEL_LOG_DEBUG, false);
    return lines;
  };
  const Record p = new_record([](oriel_param *q) {
    with_tune("meetingScreen")(q);
    q->fine_tune = 0;
    q->vbv_maxrate = q->vbv_bufsize = 600;
  });
  Stream s(p.get());
  ASSERT_TRUE(s.opened());
  s.encode(0);
  const std::vector<oriel_ns::LogLine> before = printed(*p);
  ASSERT_FALSE(before.empty());
  ASSERT_EQ(before.back().text.rfind("TOOL CFG: ", 0), 0u) << before.back().text;
  p->fine_tune = 1;
  p->bitrate = 400;
  ASSERT_EQ(s.reconfig(p.get()), 0);
  s.encode(1);
  p->fine_tune = 0;  // the record as it was but for its tool block
  p->bitrate = 300;
  EXPECT_EQ(printed(*p), before);
}

}  // namespace
