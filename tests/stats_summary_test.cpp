/*
 * Tests per-plane squared error and the stats log: the fixture collects frames, each computing
 * plane SSDs and logging one CODED line, and stats_summary then prints totals and per-slice-type
 * rows from what was collected. Expected log lines are compared whole, so any change to spacing or
 * column order in the log format breaks these tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_lines.h"
#include "oriel.h"
#include "stats.h"
#include "tool_config.h"

using namespace oriel_ns;

namespace {


// Only width x height samples count; each plane is read with its own stride.
TEST(PlaneSsd, SumsSquaredDifferencesWithinTheRectangle) {
  // 3x2 pictures with different strides; the bytes past the width differ wildly.
  const uint8_t source[] = {10, 20, 30, 255, 40, 50, 60, 255};
  const uint8_t recon[] = {10, 22, 27, 0, 0, 41, 50, 70, 0, 0};
  // Row 0 differs by 0, 2 and 3; row 1, read from recon offset 5, by 1, 0 and 10. The squares sum
  // to 114.
  EXPECT_EQ(plane_ssd(source, recon, 4, 5, 3, 2), 0u + 4 + 9 + 1 + 0 + 100);
  EXPECT_EQ(plane_ssd(source, source, 4, 4, 3, 2), 0u);
  // A width of 0 sums nothing.
  EXPECT_EQ(plane_ssd(source, recon, 4, 5, 0, 2), 0u);

  // Large planes sum beyond 32 bits.
  std::vector<uint8_t> black(256 * 256, 0), white(256 * 256, 255);
  // 65536 pixels times 255 squared is 4,261,478,400, past the int32 range.
  EXPECT_EQ(plane_ssd(black.data(), white.data(), 256, 256, 256, 256), 65536ull * 65025);
}

struct Stats : ::testing::Test {
  oriel_param *param = oriel_param_alloc();
  EncStats stats;
  std::vector<LogLine> lines;
  // Indexed by NAL type; entries 7 and 8 give the 10 and 5 header bytes counted into the first
  // frame.
  NalEntry headers[13] = {};

  Stats() {
    oriel_param_default(param);
    param->width = 16;
    param->height = 16;
    param->fps_num = 30;
    param->fps_den = 1;
    param->log_level = ORIEL_LOG_DEBUG;
    param->log_psnr = 1;
    param->log_callback = capture_log_records;
    param->log_user = &lines;
    param->cfg->TotalFrames = 2;  // announced; the summary counts what it collected
    stats.param = param;
    headers[7].size = 10;
    headers[8].size = 5;
  }
  ~Stats() override { oriel_param_free(param); }

  // Collects one frame whose slice has slice_bytes bytes.
  void collect(int32_t index, int32_t slice_type, int32_t slice_bytes, uint8_t luma_error) {
    std::vector<uint8_t> source(16 * 16, 100), recon(16 * 16, static_cast<uint8_t>(100 + luma_error));
    std::vector<uint8_t> chroma(8 * 8, 128);
    // Luma is 16x16 and each chroma plane 8x8, with strides equal to the widths.
    const StatsPlanes src{{source.data(), chroma.data(), chroma.data()}, {16, 8, 8}};
    const StatsPlanes rec{{recon.data(), chroma.data(), chroma.data()}, {16, 8, 8}};
    stats_frame_ssd(stats, src, rec);

    EncOutput output{};
    output.slice_type = slice_type;
    output.nal_count = 1;
    output.nals[0].size = slice_bytes;
    output.reported_qp = 30;
    const int32_t list0[] = {0, 4};
    // Frame 1 lists two list-0 entries, logged as "L0 0 2"; frame 0 lists none.
    StatsFrameInfo frame{index, index, 2 * index, 30, 31, 29, index == 0, 1000, 4500, {list0, nullptr}, {index ? 2 : 0, 0}};
    stats_frame_log(stats, frame, output, headers);
  }
};

TEST_F(Stats, FrameLinesAndSummary) {
  collect(0, ORIEL_SLICE_I, 100, 0);  // 8 x (100 + 10 + 5) bits: the first frame carries SPS and PPS
  // With an error of 1 on every luma sample, the MSE is 1.
  collect(1, ORIEL_SLICE_P, 50, 1);   // luma off by one everywhere: 10 log10(65025) dB
  lines.clear();
  stats_summary(stats);

  // YUV-PSNR-611 weights (6 Y + U + V) / 8, so the P row gives (6 x 48.1308 + 200) / 8 = 61.0981.
  const std::string header = "\tTotal Frames |   Bitrate      Y-PSNR    U-PSNR    V-PSNR    YUV-PSNR-611    \n";
  const std::vector<LogLine> expected = {
      {3, "SUMMARY --------------------------------------------------------\n"},
      {3, header},
      {3, "\t        2    A      19.8000   74.0654  100.0000  100.0000    80.5491      \n"},
      {3, "I Slices--------------------------------------------------------\n"},
      {3, header},
      {3, "\t        1    I      27.6000  100.0000  100.0000  100.0000   100.0000      \n"},
      {3, "P Slices--------------------------------------------------------\n"},
      {3, header},
      {3, "\t        1    P      12.0000   48.1308  100.0000  100.0000    61.0981      \n"},
  };
  EXPECT_EQ(lines, expected);
}

TEST_F(Stats, FrameLineNamesTypeQpBitsAndReferences) {
  collect(0, ORIEL_SLICE_I, 100, 0);
  collect(1, ORIEL_SLICE_P, 50, 0);
  const std::vector<LogLine> expected = {
      {3, "CODED:    0 POC    0 (I-SLICE,QP 30,  QP_AQ 31,  init_qp 29, QP_RC 30)        920 bits [scene_cut:1] "
          "[    3ms] [L0 ] [L1 ]\n"},
      {3, "CODED:    1 POC    2 (P-SLICE,QP 30,  QP_AQ 31,  init_qp 29, QP_RC 30)        400 bits [scene_cut:0] "
          "[    3ms] [L0 0 2 ] [L1 ]\n"},
  };
  EXPECT_EQ(lines, expected);
}

TEST_F(Stats, SummaryWithoutFramesReportsZeros) {
  param->log_psnr = 0;
  stats_summary(stats);
  const std::vector<LogLine> expected = {
      {3, "SUMMARY --------------------------------------------------------\n"},
      {3, "\tTotal Frames |   Bitrate      \n"},
      {3, "\t        0    A       0.0000  \n"},
  };
  EXPECT_EQ(lines, expected);
}

TEST_F(Stats, WithoutPsnrNoPsnrColumns) {
  param->log_psnr = 0;
  collect(0, ORIEL_SLICE_I, 100, 7);
  lines.clear();
  stats_summary(stats);
  // Summary and I-slice sections, three lines each; no P frames were collected, so no P section.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[2].text, "\t        1    A      27.6000  \n");
  EXPECT_EQ(lines[5].text, "\t        1    I      27.6000  \n");
}

}  // namespace
