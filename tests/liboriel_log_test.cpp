// The encoder's log as a host holds it through FFmpeg: every line goes
// through av_log, so the host's level governs it, and the lines read right.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "avcodec_support.h"

namespace {

constexpr int kWidth = 64, kHeight = 48;

// Opens, codes the frames and closes, logging at the encoder's debug level.
void encode_and_close(int frames, const avtest::Options &extra = {}) {
  avtest::Options options = {{"crf", "26"}, {"oriel-params", "log-level=3:log-psnr=1"}};
  options.insert(extra.begin(), extra.end());
  avtest::Context c = avtest::make_context(kWidth, kHeight);
  ASSERT_EQ(avtest::open(c.get(), options), 0);
  const std::vector<avtest::Frame> pictures = avtest::make_frames(kWidth, kHeight, frames);
  EXPECT_EQ(avtest::encode(c.get(), avtest::raw(pictures)).size(), size_t(frames));
}

// With the host's log quiet, nothing reaches stderr, the CPU detection
// among the rest; at the debug level the detection is one of its lines.
TEST(LiborielLog, HostLevelGovernsEveryLine) {
  const int level = av_log_get_level();
  av_log_set_level(AV_LOG_QUIET);
  testing::internal::CaptureStderr();
  encode_and_close(2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  av_log_set_level(level);

  avtest::LogCapture log(AV_LOG_DEBUG);
  encode_and_close(2);
  EXPECT_NE(log.text_at(AV_LOG_DEBUG).find("oriel_cpu_detect--x86\n"), std::string::npos) << log.text();
}

TEST(LiborielLog, NoEmptyLines) {
  avtest::LogCapture log(AV_LOG_DEBUG);
  encode_and_close(3);
  const std::vector<std::string> messages = log.messages();
  ASSERT_FALSE(messages.empty());
  for (const std::string &m : messages) EXPECT_TRUE(!m.empty() && m[0] != '\n') << '"' << m << '"';
}

// The summary's first row counts every frame coded, as its rows by type do;
// the frames announced ("frames", never set through FFmpeg) play no part.
TEST(LiborielLog, SummaryCountsTheFramesCoded) {
  avtest::LogCapture log(AV_LOG_DEBUG);
  encode_and_close(5, {{"g", "3"}});
  const std::string text = log.text();
  const size_t summary = text.find("SUMMARY");
  ASSERT_NE(summary, std::string::npos) << text;
  EXPECT_NE(text.find("\t        5    A ", summary), std::string::npos) << text.substr(summary);
  EXPECT_NE(text.find("\t        2    I ", summary), std::string::npos) << text.substr(summary);
  EXPECT_NE(text.find("\t        3    P ", summary), std::string::npos) << text.substr(summary);
}

}  // namespace
