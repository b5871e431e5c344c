// The QP limits a user gives through FFmpeg: they bound the macroblocks of
// every picture as the decoder reads them, and a contradictory pair is
// refused at open.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/video_enc_params.h>
}

#include <algorithm>
#include <climits>
#include <map>
#include <string>
#include <vector>

#include "avcodec_support.h"

namespace {

constexpr int kWidth = 96, kHeight = 64;

struct QpRange {
  int low = INT_MAX, high = INT_MIN;
  int pictures = 0;
};

// The QP of every macroblock as this build's decoder reads it, by picture type.
std::map<AVPictureType, QpRange> decoded_qps(const std::vector<avtest::Packet> &packets) {
  std::map<AVPictureType, QpRange> ranges;
  avtest::decode_each(
      packets, {}, [](AVCodecContext *c) { c->export_side_data |= AV_CODEC_EXPORT_DATA_VIDEO_ENC_PARAMS; },
      [&](const AVFrame *frame) {
        const AVFrameSideData *side = av_frame_get_side_data(frame, AV_FRAME_DATA_VIDEO_ENC_PARAMS);
        if (!side) return;
        auto *par = reinterpret_cast<AVVideoEncParams *>(side->data);
        QpRange &r = ranges[frame->pict_type];
        r.pictures++;
        for (unsigned i = 0; i < par->nb_blocks; i++) {
          const int qp = par->qp + av_video_enc_params_block(par, i)->delta_qp;
          r.low = std::min(r.low, qp);
          r.high = std::max(r.high, qp);
        }
      });
  return ranges;
}

// Adaptive quantisation spreads the macroblock QPs of a picture around its
// own; a rate far below or above the limits presses them against one side.
TEST(LiborielQpLimits, BoundEveryPicturesMacroblocks) {
  const struct {
    const char *what;
    const char *crf;
  } cases[] = {{"rate below the limits", "10"}, {"rate above the limits", "45"}, {"rate within", "35"}};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.what);
    avtest::Context c = avtest::make_context(kWidth, kHeight);
    c->gop_size = 4;
    ASSERT_EQ(avtest::open(c.get(), {{"crf", k.crf}, {"qpmin", "30"}, {"qpmax", "40"}}), 0);
    const std::vector<avtest::Frame> frames = avtest::make_frames(kWidth, kHeight, 8);
    const auto ranges = decoded_qps(avtest::encode(c.get(), avtest::raw(frames)));
    ASSERT_EQ(ranges.count(AV_PICTURE_TYPE_I), 1u);
    ASSERT_EQ(ranges.count(AV_PICTURE_TYPE_P), 1u);
    for (const auto &[type, range] : ranges) {
      SCOPED_TRACE(av_get_picture_type_char(type));
      EXPECT_GE(range.low, 30);
      EXPECT_LE(range.high, 40);
    }
  }
}

TEST(LiborielQpLimits, LowestAboveHighestIsRefused) {
  avtest::LogCapture log(AV_LOG_ERROR);
  avtest::Context c = avtest::make_context(kWidth, kHeight);
  EXPECT_EQ(avtest::open(c.get(), {{"qpmin", "40"}, {"qpmax", "10"}}), AVERROR_INVALIDDATA);
  EXPECT_NE(log.text().find("qpmin 40 is above qpmax 10: no QP lies within both\n"), std::string::npos)
      << log.text();
}

}  // namespace
