// A picture size given in "oriel-params" against the frames the host hands
// over: the encoder reads every frame with the record's size.
#include <gtest/gtest.h>

#include <vector>

#include "avcodec_support.h"

namespace {

constexpr int kWidth = 64, kHeight = 48;

struct SizeCase {
  const char *params;
  int coded_width, coded_height;  // 0: refused at open
};

TEST(LiborielPictureSize, LargerThanTheFramesIsRefusedSmallerIsCoded) {
  const SizeCase cases[] = {
      {"wdt=64:hgt=48", kWidth, kHeight},
      {"wdt=48:hgt=32", 48, 32},
      {"wdt=1920", 0, 0},
      {"hgt=1080", 0, 0},
      {"wdt=1920:hgt=1080", 0, 0},
  };
  for (const SizeCase &s : cases) {
    SCOPED_TRACE(s.params);
    avtest::LogCapture log(AV_LOG_ERROR);
    avtest::Context c = avtest::make_context(kWidth, kHeight);
    const int opened = avtest::open(c.get(), {{"crf", "26"}, {"oriel-params", s.params}});
    if (!s.coded_width) {
      EXPECT_EQ(opened, AVERROR(EINVAL));
      EXPECT_NE(log.text().find("larger than the 64x48 frames"), std::string::npos) << log.text();
      continue;
    }
    ASSERT_EQ(opened, 0) << log.text();
    const std::vector<avtest::Frame> frames = avtest::make_frames(kWidth, kHeight, 3);
    int error = 0;
    const std::vector<avtest::Packet> packets = avtest::encode(c.get(), avtest::raw(frames), &error);
    ASSERT_EQ(error, 0);
    EXPECT_TRUE(avtest::decodes_cleanly_with_debian_ffmpeg("picture_size", packets));
    const std::vector<avtest::Decoded> pictures = avtest::decode(packets);
    ASSERT_EQ(pictures.size(), 3u);
    EXPECT_EQ(pictures[0].width, s.coded_width);
    EXPECT_EQ(pictures[0].height, s.coded_height);
  }
}

}  // namespace
