#include <gtest/gtest.h>

#include <cstdio>

#include "frame_encoder.h"

namespace {

TEST(PipelineReportedQp, ByTuneSizeAndLayers) {
  struct Case {
    const char *tune;
    int width, sub_layer, fine_tune, qpmin, qpmax, q, qp_aq, expected;
  };
  const Case cases[] = {
      {"zerolatency", 1280, 2, -1, 0, 51, 40, 40, 38},    // small layered picture above 36
      {"zerolatency", 1280, 2, -1, 0, 51, 35, 35, 34},    // above 34
      {"zerolatency", 1920, 2, -1, 0, 51, 40, 40, 37},    // 40 - trunc(11 x 0.3)
      {"meetingCamera", 640, 0, -1, 0, 51, 30, 30, 24},   // 30 - trunc(21 x 0.3)
      {"meetingCamera", 640, 0, -1, 0, 69, 30, 30, 19},   // the default ceiling: 30 - trunc(39 x 0.3)
      {"meetingCamera", 640, 0, -1, 0, 51, 20, 19, 20},   // close to the AQ QP
      {"meetingCamera", 640, 0, -1, 0, 51, 20, 16, 18},   // far above it
      {"meetingScreen", 640, 0, 1, 0, 51, 30, 28, 29},
      {"meetingScreen", 640, 0, 1, 0, 51, 36, 34, 35},    // one below the frame QP up to 36
      {"meetingScreen", 640, 0, 1, 0, 51, 37, 35, 37},    // the frame QP from 37 on
      {"meetingScreen", 640, 0, 1, 0, 51, 40, 38, 40},
      {"meetingScreen", 640, 0, 0, 0, 51, 30, 28, 28},    // the AQ QP otherwise
      {"meetingRecord", 640, 0, -1, 30, 51, 24, 24, 30},  // clamped to qpmin
      {"meetingRecord", 640, 0, -1, 0, 45, 50, 50, 45},   // and to qpmax
  };
  for (const Case &c : cases) {
    oriel_param p{};
    std::snprintf(p.tune, sizeof p.tune, "%s", c.tune);
    p.width = c.width;
    p.sub_layer = c.sub_layer;
    p.fine_tune = c.fine_tune;
    p.qpmin = c.qpmin;
    p.qpmax = c.qpmax;
    EXPECT_EQ(oriel_ns::frame_reported_qp(p, c.q, c.qp_aq), c.expected) << c.tune << " q " << c.q;
  }
}

}  // namespace
