// A picture size given in "oriel-params", or set in the host's context after
// open, against the frames the host hands over: the encoder reads every frame
// with the size it opened with.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "avcodec_support.h"
#include "guarded_plane.h"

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

// A frame whose planes each end at an inaccessible page, as a capture
// driver's mapped frames can: a read past a plane faults at once. Rows are
// 64-byte aligned, as FFmpeg aligns its own buffers for AVX-512: a frame
// narrower than the encoder's still has rows as wide. libavcodec keeps
// reference-counted planes where they are.
class GuardedFrame {
 public:
  GuardedFrame(int width, int height, int index, AVPixelFormat format = AV_PIX_FMT_YUV420P)
      : frame_(av_frame_alloc()) {
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(format);
    frame_->width = width;
    frame_->height = height;
    frame_->format = format;
    frame_->pts = index;
    for (int i = 0; i < 3; i++) {
      const int w = i ? AV_CEIL_RSHIFT(width, d->log2_chroma_w) : width;
      const int h = i ? AV_CEIL_RSHIFT(height, d->log2_chroma_h) : height;
      const int stride = (w + 63) & ~63;
      std::vector<uint8_t> top_down(size_t(w) * h);
      for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) top_down[size_t(y) * w + x] = uint8_t((x + index) * 7 ^ (y * 5 + i * 64));
      planes_[i] = std::make_unique<GuardedPlane>(top_down.data(), w, h, stride, GuardSide::After);
      frame_->data[i] = planes_[i]->row0();
      frame_->linesize[i] = stride;
      // The planes are this object's: the buffer only marks them as counted.
      frame_->buf[i] = av_buffer_create(frame_->data[i], size_t(stride) * (h - 1) + w, [](void *, uint8_t *) {},
                                        nullptr, AV_BUFFER_FLAG_READONLY);
    }
  }
  AVFrame *get() const { return frame_.get(); }

 private:
  std::unique_ptr<GuardedPlane> planes_[3];
  avtest::Frame frame_;  // unreferenced before the planes go
};

// A host that sets another size (or a layout of smaller chroma planes) in its
// context after open and hands over frames of it: each is refused (EINVAL)
// naming both sizes, and coding goes on with the frames of the size the
// encoder opened with, which it takes whatever the context says: over two
// key-picture periods, on one thread and on the recording tune's three frame
// threads.
TEST(LiborielPictureSize, AContextResizedAfterOpenGetsItsFramesRefused) {
  const struct {
    const char *what;
    int width, height;  // set in the context after open, and the refused frame's
    AVPixelFormat format;
  } cases[] = {
      {"lower", kWidth, kHeight / 2, AV_PIX_FMT_YUV420P},
      {"narrower", kWidth / 2, kHeight, AV_PIX_FMT_YUV420P},
      {"smaller", kWidth / 2, kHeight / 2, AV_PIX_FMT_YUV420P},
      {"smaller chroma planes", kWidth, kHeight, AV_PIX_FMT_YUV410P},
  };
  const struct {
    const char *tune;
    int threads;
  } runs[] = {{"zerolatency", 1}, {"meetingRecord", 3}};
  constexpr int kFrames = 8, kRefused = 4, kGop = 3;
  for (const auto &run : runs)
    for (const auto &k : cases) {
      SCOPED_TRACE(std::string(k.what) + ", " + run.tune + " on " + std::to_string(run.threads) + " threads");
      avtest::LogCapture log(AV_LOG_ERROR);
      avtest::Context c = avtest::make_context(kWidth, kHeight);
      c->gop_size = kGop;
      c->thread_count = run.threads;
      ASSERT_EQ(avtest::open(c.get(), {{"crf", "26"}, {"tune", run.tune}}), 0) << log.text();
      c->width = k.width;
      c->height = k.height;
      c->pix_fmt = k.format;
      std::vector<std::unique_ptr<GuardedFrame>> frames;
      std::vector<AVFrame *> sending;
      std::vector<int> expected;
      for (int i = 0; i < kFrames; i++) {
        frames.push_back(i == kRefused ? std::make_unique<GuardedFrame>(k.width, k.height, i, k.format)
                                       : std::make_unique<GuardedFrame>(kWidth, kHeight, i));
        sending.push_back(frames.back()->get());
        expected.push_back(i == kRefused ? AVERROR(EINVAL) : 0);
      }
      std::vector<int> sent;
      int error = 0;
      const std::vector<avtest::Packet> packets = avtest::encode(c.get(), sending, &error, nullptr, &sent);
      EXPECT_EQ(error, 0);
      EXPECT_EQ(sent, expected);
      const std::string frame =
          std::to_string(k.width) + "x" + std::to_string(k.height) + " " + av_get_pix_fmt_name(k.format);
      EXPECT_EQ(log.text(), "Frame " + frame + " does not match the 64x48 yuv420p the encoder opened with; scale "
                            "or convert it first. The context was set to " + frame + " after open: a new picture "
                            "size or format needs a new encoder.\n");
      ASSERT_EQ(packets.size(), size_t(kFrames - 1));
      EXPECT_TRUE(avtest::decodes_cleanly_with_debian_ffmpeg("resized_context", packets));
      const std::vector<avtest::Decoded> pictures = avtest::decode(packets);
      ASSERT_EQ(pictures.size(), size_t(kFrames - 1));
      for (const avtest::Decoded &picture : pictures) {
        EXPECT_EQ(picture.width, kWidth);
        EXPECT_EQ(picture.height, kHeight);
      }
    }
}

}  // namespace
