/*
 * Checks what print_config logs for an encoder record: the one-line bracketed summary at the
 * default level, the detail lines at info, file names and the tool line at debug, and the
 * capability line. The fixture builds a defaulted record for 640x360 at 30 fps with preset 5 and
 * only SSE2. It routes every log record into lines as a level and text pair, so each test compares
 * exact strings. print passes the record's own log level as the encoder's level; the last tests
 * pass a different one to show which of the two governs the summary and which the detail.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/cpu.h"
#include "config_print.h"
#include "log_lines.h"
#include "oriel.h"
#include "tool_config.h"

using namespace oriel_ns;

namespace {


struct ConfigPrint : ::testing::Test {
  // Allocated with the fixture and freed in its destructor, so each test starts from a fresh
  // defaulted record.
  oriel_param *param = oriel_param_alloc();
  std::vector<LogLine> lines;

  ConfigPrint() {
    oriel_param_default(param);
    // Every record goes to capture_log_records with log_user, which points at lines.
    param->log_callback = capture_log_records;
    param->log_user = &lines;
    param->width = 640;
    param->height = 360;
    param->fps_num = 30;
    param->fps_den = 1;
    param->timebase_num = 1;
    param->timebase_den = 30;
    param->preset = 5;
    // A fixed capability set keeps the capability line the same on any host.
    param->cpu_flags = CPU_SSE2;
  }
  ~ConfigPrint() override { oriel_param_free(param); }
  void print(bool brief = false) { print_config(*param, param->log_level, brief); }
};

// Detail lines printed after the rate-control lines at info and debug, in order; entry 9 changes
// when a preset is applied.
const std::vector<LogLine> kSettingLines = {
    {2, "Sub Layers                        : 0\n"},
    {2, "QP min                            : 0\n"},
    {2, "QP max                            : 69\n"},
    {2, "I-QP min                          : 0\n"},
    {2, "I-QP max                          : 69\n"},
    {2, "Ip Factor                         : 1.400000\n"},
    {2, "AQ mode                           : 1\n"},
    {2, "AQ strength                       : 1.000000\n"},
    {2, "HB                                : 0\n"},
    {2, "HB QP Adjust                      : 0\n"},
    {2, "Adapt qCompress                   : 0\n"},
    {2, "Vfr                               : 0\n"},
    {2, "Threads                           : 1/-1\n"},
    {2, "Fine Tune                         : -1\n"},
};

// a is taken by value, so callers can chain concat on temporaries without copying the result
// again.
std::vector<LogLine> concat(std::vector<LogLine> a, const std::vector<LogLine> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// At the default level exactly one record at level -1 is logged; importarea shows aqcost_thres,
// importarea_on, qpmin_flat and qpmin_cplx in that order as 500/1/20/22.
TEST_F(ConfigPrint, DefaultLevelGivesOnlyTheBracketedSummary) {
  param->bitrate = 800;
  param->aqcost_thres = 500;
  param->importarea_on = 1;
  param->qpmin_flat = 20;
  param->qpmin_cplx = 22;
  print();
  const std::vector<LogLine> expected = {
      {-1, "[1.5.11 0001050b]P[5]qp[-1]ipF[1.40]bit[800]rc[1]Res[640x360]fps[30.0]tb[1/30]svc[0]"
           "importarea[500/1/20/22]\n"},
  };
  EXPECT_EQ(lines, expected);
}

// Presets beyond the last code as the last: the print shows the one used.
TEST_F(ConfigPrint, PresetBeyondTheLastShowsThePresetUsed) {
  // zerolatency and film show at most 10; meetingRecord shows 10 for 11 but 12 for 12 and 40;
  // meetingScreen keeps 3.
  const struct {
    const char *tune;
    int32_t preset, shown;
  } cases[] = {
      {"zerolatency", 10, 10}, {"zerolatency", 99, 10},   {"film", 12, 10},          {"meetingRecord", 11, 10},
      {"meetingRecord", 12, 12}, {"meetingRecord", 40, 12}, {"meetingScreen", 3, 3},
  };
  for (const auto &c : cases) {
    std::snprintf(param->tune, sizeof param->tune, "%s", c.tune);
    param->preset = c.preset;
    lines.clear();
    print();
    // At the default level the P[...] field sits in the single summary record.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].text.find("]P[" + std::to_string(c.shown) + "]"), std::string::npos)
        << c.tune << " " << c.preset << ": " << lines[0].text;
  }
}

// At info the summary comes first at level -1 and ends with QP:26 in constant-QP mode, followed by
// the level 2 detail lines and finally the capability line.
TEST_F(ConfigPrint, InfoLevelConstantQp) {
  param->log_level = ORIEL_LOG_INFO;
  param->rc_method = ORIEL_RC_CQP;
  param->qp = 26;
  param->vbv_bufsize = 1000;  // no VBV line in constant-QP mode
  print();
  const std::vector<LogLine> expected = concat(
      {
          {-1, "Resolution:640x360 30.000Hz CSP:420 8Bits Preset:5 Tune:zerolatency ORIEL Version:1.5.11 0001050b "
               "QP:26\n"},
          {2, "Tune                              : zerolatency\n"},
          {2, "ORIEL Version                      : 1.5.11 0001050b\n"},
          {2, "CQP / qCompress                   : 26 / 0.60\n"},
      },
      concat(kSettingLines, {{2, "using cpu capabilities: SSE2 \n"}}));
  EXPECT_EQ(lines, expected);
}

// At debug the frame rate 30000/1001 prints as 29.970Hz, crf 23.4 prints as 23, and only the input
// file name that is set gets a line.
TEST_F(ConfigPrint, DebugLevelWithFilesCrfAndVbv) {
  param->log_level = ORIEL_LOG_DEBUG;
  param->rc_method = ORIEL_RC_CRF;
  param->crf = 23.4f;
  param->vbv_bufsize = 1000;
  param->vbv_maxrate = 1200;
  param->fps_num = 30000;
  param->fps_den = 1001;
  param->timebase_num = 1001;
  param->timebase_den = 30000;
  param->cfg->TotalFrames = 300;
  param->cfg->InputYuvFile = "in.yuv";  // the other two names stay null: no line
  // Applying preset 5 here changes HB QP Adjust from 0 to 1 in the expected settings.
  oriel_param_apply_preset(param);
  print();

  const std::vector<LogLine> expected_head = {
      {2, "InputYuv       File               : in.yuv\n"},
      {2, "Resolution                        : 640x360 29.970Hz\n"},
      {2, "TimeBase                          : 1001/30000\n"},
      {2, "CSP                               : 420 8Bits\n"},
      {2, "Total frames                      : 300 frames\n"},
      {2, "Preset                            : 5 \n"},
      {2, "Tune                              : zerolatency\n"},
      {2, "ORIEL Version                      : 1.5.11 0001050b\n"},
      {2, "CRF / qCompress                   : 23 / 0.60\n"},
      {2, "VBV/HRD buffer / max-rate / init / rate_tolerance : 1000 / 1200 / 0.90 / 1.00\n"},
  };
  std::vector<LogLine> settings = kSettingLines;
  settings[9].text = "HB QP Adjust                      : 1\n";  // preset 5 sets it
  const std::vector<LogLine> expected =
      concat(concat(expected_head, settings), {{2, "using cpu capabilities: SSE2 \n"}});
  // The one extra record is the level 3 tool line, checked piece by piece below because its full
  // text is long.
  ASSERT_EQ(lines.size(), expected.size() + 1);
  EXPECT_EQ(std::vector<LogLine>(lines.begin(), lines.end() - 1), expected);

  const LogLine &tools = lines.back();
  EXPECT_EQ(tools.level, 3);
  EXPECT_EQ(tools.text.rfind("TOOL CFG: EarlyTerminate:1 FastPskip:1 FastPskip2:1 RefMask:1 ", 0), 0u) << tools.text;
  EXPECT_NE(tools.text.find(" SkipPIntra8x8Th:3000 SkipPIntra8x8Th2:0 SkipPIntra8x8Scale:100 "), std::string::npos);
  EXPECT_NE(tools.text.find(" Ref:4 Mbtree:0 MbtreeLength:11 RowRc:1 \n"), std::string::npos);
  // " RowRc:1 \n" is ten characters, so the difference is ten only when that label ends the line.
  EXPECT_EQ(tools.text.size() - tools.text.find(" RowRc:1 \n"), 10u);  // the last label
}

// The VBV line says what runs: a buffer and a maximum rate, which average
// bitrate takes from the bitrate when none is given and CRF does not.
TEST_F(ConfigPrint, VbvLineShowsTheBufferThatRuns) {
  // Average bitrate with only a buffer takes the maximum rate of 800 from the bitrate; CRF needs
  // both values; average bitrate without a buffer and constant QP print no VBV line at all.
  const struct {
    const char *what;
    int32_t rc_method, bitrate, vbv_maxrate, vbv_bufsize;
    const char *line;  // null: no VBV line
  } cases[] = {
      {"CRF, buffer and maximum rate", ORIEL_RC_CRF, 800, 1200, 1000,
       "VBV/HRD buffer / max-rate / init / rate_tolerance : 1000 / 1200 / 0.90 / 1.00\n"},
      {"CRF, only a buffer", ORIEL_RC_CRF, 800, 0, 1000, nullptr},
      {"average bitrate, only a buffer", ORIEL_RC_ABR, 800, 0, 1000,
       "VBV/HRD buffer / max-rate / init / rate_tolerance : 1000 / 800 / 0.90 / 1.00\n"},
      {"average bitrate, no buffer", ORIEL_RC_ABR, 800, 1200, 0, nullptr},
      {"constant QP, buffer and maximum rate", ORIEL_RC_CQP, 800, 1200, 1000, nullptr},
  };
  for (const auto &c : cases) {
    param->log_level = ORIEL_LOG_INFO;
    param->rc_method = c.rc_method;
    param->bitrate = c.bitrate;
    param->vbv_maxrate = c.vbv_maxrate;
    param->vbv_bufsize = c.vbv_bufsize;
    lines.clear();
    print();
    std::vector<std::string> vbv;
    // rfind with position 0 matches only at the start, so this keeps the records that begin with
    // VBV.
    for (const LogLine &l : lines)
      if (l.text.rfind("VBV", 0) == 0) vbv.push_back(l.text);
    EXPECT_EQ(vbv, c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{}) << c.what;
  }
}

// Preset 7 prints SkipPIntra8x8Th2 as 1.4; OptLHMeRange is printed just before FastPskip3, and
// RowRcOff set to 1 prints RowRc:0.
TEST_F(ConfigPrint, ToolLineFloatAndRowRc) {
  param->log_level = ORIEL_LOG_DEBUG;
  param->preset = 7;
  oriel_param_apply_preset(param);
  param->cfg->RowRcOff = 1;
  param->cfg->OptLHMeRange = 77;
  print();
  const std::string &tools = lines.back().text;
  EXPECT_NE(tools.find(" SkipPIntra8x8Th2:1.4 "), std::string::npos) << tools;
  EXPECT_NE(tools.find(" OptLHMeRange:77 FastPskip3:0 "), std::string::npos);
  EXPECT_NE(tools.find(" RowRc:0 \n"), std::string::npos);
}

// A brief print at debug ends at the last of the setting lines, with no capability or tool record.
TEST_F(ConfigPrint, BriefLeavesOutCapabilitiesAndTools) {
  param->log_level = ORIEL_LOG_DEBUG;
  print(true);
  for (const LogLine &l : lines) {
    EXPECT_EQ(l.text.find("using cpu capabilities"), std::string::npos);
    EXPECT_EQ(l.text.find("TOOL CFG"), std::string::npos);
  }
  EXPECT_EQ(lines.back().text, "Fine Tune                         : -1\n");
}

TEST_F(ConfigPrint, SummaryFollowsTheEncodersLevelAndDetailThePrintedRecords) {
  // A pending record at info level reported by an encoder at debug level.
  param->log_level = ORIEL_LOG_INFO;
  print_config(*param, ORIEL_LOG_DEBUG, true);
  ASSERT_FALSE(lines.empty());
  // With the encoder at debug the first record is already the Resolution detail line, not a level
  // -1 summary.
  EXPECT_EQ(lines[0].text, "Resolution                        : 640x360 30.000Hz\n");
  // The same record below info level stops after the summary block.
  lines.clear();
  param->log_level = ORIEL_LOG_WARNING;
  print_config(*param, ORIEL_LOG_WARNING, false);
  // Below info only the single summary record is logged, even without brief.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, -1);
}

// 0 prints none!; the listed names are separated by two spaces and the line ends in a space; with
// MMX2 present MMX is not named, with SSE2 present SSE is not, SSE2Slow takes SSE2's place, and
// AVX2 with SSE4.1 alone prints just those two.
TEST_F(ConfigPrint, CapabilityLine) {
  const struct {
    uint32_t flags;
    const char *text;
  } cases[] = {
      {0, "using cpu capabilities: none!\n"},
      {CPU_SSE2, "using cpu capabilities: SSE2 \n"},
      {CPU_MMX | CPU_MMX2 | CPU_SSE | CPU_CACHE64 | CPU_UNALIGNED_STACK,
       "using cpu capabilities: MMX2  SSE  Cache64  UnalignedStack \n"},
      {CPU_MMX | CPU_MMX2 | CPU_SSE | CPU_SSE2 | CPU_SSE3 | CPU_CACHE64,
       "using cpu capabilities: MMX2  SSE2  SSE3  Cache64 \n"},
      {CPU_MMX | CPU_MMX2 | CPU_SSE | CPU_SSE2 | CPU_SSE3 | CPU_SSE2_SLOW | CPU_SLOW_PALIGNR,
       "using cpu capabilities: MMX2  SSE2Slow  SlowPalignr \n"},
      {0x50F3FF,  // a current Intel desktop processor
       "using cpu capabilities: MMX2  SSE2Fast  SSSE3  SSE4.2  AVX  FMA3  BMI2  AVX2  UnalignedStack \n"},
      {CPU_AVX2 | CPU_SSE41, "using cpu capabilities: SSE4.1  AVX2 \n"},
  };
  param->log_level = ORIEL_LOG_INFO;
  for (const auto &c : cases) {
    lines.clear();
    param->cpu_flags = c.flags;
    print();
    ASSERT_FALSE(lines.empty());
    // The capability line is always the last record, at level 2; a failing case is reported with
    // its flags in hex.
    EXPECT_EQ(lines.back(), (LogLine{2, c.text})) << std::hex << c.flags;
  }
}

}  // namespace
