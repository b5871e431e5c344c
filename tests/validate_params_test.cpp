/*
 * Checks parameter validation: the level chosen or refused, the limits a level imposes, the
 * settings derived and clamped, picture and crop sizes, and what the public open call logs, keeps
 * or refuses. Most tests build a fresh ScopedParam per case, set the record and tool block, and
 * call validate_params, revalidate_params, check_level_limits or picture_size_supported. They then
 * compare fields and the captured warnings or log text exactly. The open tests instead feed key
 * and value strings to oriel_param_parse, call oriel_encoder_open, and read the working record
 * through encoder->current_params before closing the encoder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "encode_reconfig.h"
#include "encoder.h"
#include "level_table.h"
#include "log_lines.h"
#include "platform_priority.h"
#include "platform_sync.h"
#include "validate_support.h"

using oriel_ns::EncToolConfig;

namespace {

// Runs validate_params on the record and tool block the ScopedParam holds. True means they were
// accepted, and the tests then read the changed fields from p.param and p.cfg.
bool validate(ScopedParam &p) { return oriel_ns::validate_params(p.scope()); }

// Validation picks the lowest level whose frame size and macroblock rate fit, and with a VBV its
// rate too. For 640x360, 40 macroblocks across and 23 rows (360 / 16 rounded up) give the 920 in
// the comment.
TEST(Validate, ChoosesTheLowestLevelThatFits) {
  struct Case {
    int width, height, fps_num, vbv_maxrate;
    int32_t expected;
  };
  const Case cases[] = {
      {176, 144, 15, 0, 10},      // 99 macroblocks at 1485 per second
      {352, 288, 30, 0, 13},      // 396 macroblocks at 11880 per second
      {640, 360, 30, 0, 30},      // 920 macroblocks need the 1620 of level 2.2, the rate needs 3.0
      {1280, 720, 30, 0, 31},
      {1920, 1080, 30, 0, 40},    // 8160 macroblocks exceed every lower max_fs
      {1920, 1080, 30, 30000, 41},  // the rate no longer fits level 4.0
      {8192, 8192, 30, 0, 62},    // too large for any level: the last is kept
  };
  for (const Case &c : cases) {
    ScopedParam p(c.width, c.height);
    p.param->fps_num = c.fps_num;
    p.param->vbv_maxrate = c.vbv_maxrate;
    // The buffer mirrors the maximum rate, so a row of 0 runs no VBV and the 30000 row carries a
    // buffer of the same size.
    p.param->vbv_bufsize = c.vbv_maxrate;
    ASSERT_TRUE(validate(p));
    EXPECT_EQ(p.cfg.LevelIdc, c.expected) << c.width << "x" << c.height;
    // The vertical motion vector range follows the chosen level's max_vmv_range, so it moves
    // whenever the level does.
    EXPECT_EQ(p.cfg.MvRange, oriel_ns::level_limits(c.expected).max_vmv_range);
  }
}

// The level holds the rate the stream runs at. Without a VBV nothing bounds
// how fast an average bitrate is spent: the level counts twice the bitrate,
// as x264 through FFmpeg counts it (each expected level is the one it marks
// for the same settings). A VBV's rate counts as the rate control runs it:
// a buffer alone, or a maximum rate below the bitrate, runs at the bitrate.
// CRF has no bitrate to count. Constant QP aims at no rate and runs no VBV:
// its level counts neither its buffer nor its maximum rate (FFmpeg's -qp
// gives the wrapper's 4000 kbit/s and 8000 kbit).
TEST(Validate, LevelCountsTheRateTheStreamRunsAt) {
  struct Case {
    const char *what;
    int width, height, fps_num, rc_method, bitrate, maxrate, bufsize;
    int32_t expected;
  };
  const Case cases[] = {
      {"320x180 at 480 kbit/s: level 1.3 allows 960", 320, 180, 30, ORIEL_RC_ABR, 480, 0, 0, 13},
      {"320x180 at 481 kbit/s", 320, 180, 30, ORIEL_RC_ABR, 481, 0, 0, 20},
      {"320x180 at 2000 kbit/s", 320, 180, 30, ORIEL_RC_ABR, 2000, 0, 0, 21},
      {"the second average-bitrate mode", 320, 180, 30, ORIEL_RC_ABR2, 2000, 0, 0, 21},
      {"160x96 at 20000 kbit/s", 160, 96, 30, ORIEL_RC_ABR, 20000, 0, 0, 41},
      {"160x96 at 15 fps, 40 kbit/s: level 1.0 allows 80", 160, 96, 15, ORIEL_RC_ABR, 40, 0, 0, 10},
      {"160x96 at 15 fps, 41 kbit/s: level 1b", 160, 96, 15, ORIEL_RC_ABR, 41, 0, 0, 9},
      {"160x96 at 15 fps, 81 kbit/s", 160, 96, 15, ORIEL_RC_ABR, 81, 0, 0, 11},
      {"CRF with a bitrate left in the record", 320, 180, 30, ORIEL_RC_CRF, 2000, 0, 0, 13},
      {"a VBV of 2000 kbit/s", 320, 180, 30, ORIEL_RC_ABR, 2000, 2000, 2000, 20},
      {"a buffer alone: the VBV runs at the bitrate", 320, 180, 30, ORIEL_RC_ABR, 2000, 0, 2000, 20},
      {"a maximum rate below the bitrate: raised to it", 160, 96, 15, ORIEL_RC_ABR, 100, 40, 40, 9},
      {"CRF under a VBV counts its maximum rate alone", 160, 96, 15, ORIEL_RC_CRF, 2000, 40, 40, 10},
      {"constant QP under FFmpeg's default VBV", 640, 272, 25, ORIEL_RC_CQP, 0, 4000, 8000, 21},
      {"constant QP with a buffer beyond level 5.0", 640, 272, 25, ORIEL_RC_CQP, 0, 4000, 100000, 21},
  };
  for (const Case &c : cases) {
    ScopedParam p(c.width, c.height);
    p.param->fps_num = c.fps_num;
    p.param->rc_method = c.rc_method;
    // Every row sets both a crf and a qp, so CRF and constant QP rows have a target and differ
    // only by rc_method; ABR rows take their target from bitrate.
    p.param->crf = 23;
    p.param->qp = 26;
    p.param->bitrate = c.bitrate;
    p.param->vbv_maxrate = c.maxrate;
    p.param->vbv_bufsize = c.bufsize;
    ASSERT_TRUE(validate(p)) << c.what;
    EXPECT_EQ(p.cfg.LevelIdc, c.expected) << c.what;
  }
}

// Beyond level 6.2 the stream keeps that label, and open says which of its
// limits the settings pass; within it nothing is said.
TEST(Validate, BeyondEveryLevelWarnsWithTheLimitPassed) {
  // Worked limits: 16880 pixels is 1055 macroblocks wide and passes silently, while 16896 is 1056
  // and warns. 8192x8192 is 512 by 512 = 262144 macroblocks per picture. 1920x1080 is 120 by 68 =
  // 8160 macroblocks, and at 2100 fps that is 17136000 per second.
  struct Case {
    int width, height, fps_num;
    const char *limits;  // as the warning names them; empty: no warning
  };
  const Case cases[] = {
      {32768, 16, 30, "a width of 1055 macroblocks"},
      {16, 32768, 30, "a height of 1055 macroblocks"},
      {20000, 16, 30, "a width of 1055 macroblocks"},
      {16896, 32, 30, "a width of 1055 macroblocks"},
      {8192, 8192, 30, "139264 macroblocks per picture, 696320 macroblocks of reference pictures"},
      {1920, 1080, 2100, "16711680 macroblocks per second"},
      {16880, 32, 30, ""},  // 1055 macroblocks wide
      {8192, 4320, 30, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + std::to_string(c.fps_num));
    ScopedParam p(c.width, c.height);
    p.param->fps_num = c.fps_num;
    // Warnings are logged at this level, so the exact warning text can be compared below.
    p.param->log_level = ORIEL_LOG_WARNING;
    ASSERT_TRUE(validate(p));
    // An empty limits string marks sizes inside level 6.2; for those only the absence of any
    // warning is checked, not the level.
    if (*c.limits) {
      EXPECT_EQ(p.cfg.LevelIdc, 62);
      // The whole warning is compared as one line ending in a newline. It holds the size, the
      // frame rate over 1, and every limit the settings pass.
      EXPECT_EQ(p.warnings, std::to_string(c.width) + "x" + std::to_string(c.height) + " at " +
                                std::to_string(c.fps_num) + "/1 fps exceeds every level: level 6.2 allows at most " +
                                c.limits +
                                "; the stream is marked level 6.2 and a decoder that enforces levels may refuse it\n");
    } else {
      EXPECT_EQ(p.warnings, "");
    }
  }
}

// validate returns false for a level that is not an entry of the level table, and the log then
// holds only the line naming that value. Accepted levels are not checked for log output.
TEST(Validate, GivenLevelMustBeInTheTable) {
  struct Case {
    int32_t level;
    bool accepted;
  };
  const Case cases[] = {{9, true}, {31, true}, {62, true}, {0, false}, {14, false}, {63, false}};
  for (const Case &c : cases) {
    ScopedParam p;
    p.cfg.LevelIdc = c.level;
    EXPECT_EQ(validate(p), c.accepted) << c.level;
    if (!c.accepted) {
      EXPECT_EQ(p.log, "invalid level_idc: " + std::to_string(c.level) + "\n");
    }
  }
}

// check_level_limits is asked about a fixed level per case; exceeded is its result, 0 when every
// limit holds. 720x576 is 45 by 36 = 1620 macroblocks: level 3.0 fits at 25 fps, level 2.2 does
// not, and at 60 fps the 97200 macroblocks per second exceed level 3.0.
TEST(Validate, LevelLimitChecks) {
  struct Case {
    const char *what;
    int width, height, fps_num, vbv_maxrate, vbv_bufsize, mv_range;
    int32_t level, exceeded;
  };
  const Case cases[] = {
      {"fits", 720, 576, 25, 0, 0, 0, 30, 0},
      {"too many macroblocks per picture", 720, 576, 25, 0, 0, 0, 22, 1},
      {"too many macroblocks per second", 720, 576, 60, 0, 0, 0, 30, 1},
      {"too narrow for its width squared", 4096, 16, 1, 0, 0, 0, 30, 1},
      {"vertical range above the level's", 720, 576, 25, 0, 0, 512, 30, 1},
      {"rate at the high-profile limit", 720, 576, 25, 12500, 0, 0, 30, 0},
      {"rate above it", 720, 576, 25, 12501, 0, 0, 30, 1},
      {"buffer above the level's", 720, 576, 25, 0, 12501, 0, 30, 1},
  };
  for (const Case &c : cases) {
    ScopedParam p(c.width, c.height);
    p.param->fps_num = c.fps_num;
    p.param->vbv_maxrate = c.vbv_maxrate;
    p.param->vbv_bufsize = c.vbv_bufsize;
    // MvRange is set directly: 0 in most rows, and 512 in the row that goes beyond level 3.0's
    // vertical range.
    p.cfg.MvRange = c.mv_range;
    // sps_fill fills p.sps before the check. The profile is asserted to be 100 because the rate
    // rows are written for that profile: 12500 passes and 12501 fails, so the rate limit is
    // inclusive.
    oriel_ns::sps_fill(&p.sps, p.param);
    ASSERT_EQ(p.sps.profile_idc, 100) << c.what;
    EXPECT_EQ(oriel_ns::check_level_limits(p.scope(), c.level), c.exceeded) << c.what;
  }
}

// A table row: setup changes a fresh ScopedParam before validation, and read returns the one value
// checked after it. Both are captureless lambdas in the tables, which convert to these function
// pointers.
struct IntCase {
  const char *what;
  void (*setup)(ScopedParam &);
  int32_t (*read)(const ScopedParam &);
  int32_t expected;
};

// Settings that validation derives or clamps, one observed value per row.
const IntCase kDerived[] = {
    {"keyint_min from keyint", [](ScopedParam &p) { p.param->keyint = 250; },
     [](const ScopedParam &p) { return p.param->keyint_min; }, 25},
    {"keyint_min of all-intra", [](ScopedParam &p) { p.param->keyint = 1; },
     [](const ScopedParam &p) { return p.param->keyint_min; }, 1},
    {"all-intra uses one reference", [](ScopedParam &p) { p.param->keyint = 1; },
     [](const ScopedParam &p) { return p.cfg.Ref; }, 1},
    {"all-intra has no weighted prediction",
     [](ScopedParam &p) {
       p.param->keyint = 1;
       // WeightedPred is switched on so the row shows that keyint 1 turns it off.
       p.cfg.WeightedPred = 1;
     },
     [](const ScopedParam &p) { return p.cfg.WeightedPred; }, 0},
    {"keyint_min capped at half the interval", [](ScopedParam &p) { p.param->keyint_min = 100, p.param->keyint = 30; },
     [](const ScopedParam &p) { return p.param->keyint_min; }, 16},
    {"keyint of 0 becomes 1", [](ScopedParam &p) { p.param->keyint = 0; },
     [](const ScopedParam &p) { return p.param->keyint; }, 1},
    {"CRF qp truncated",
     [](ScopedParam &p) {
       p.param->rc_method = ORIEL_RC_CRF;
       // 23.7 truncates to qp 23 rather than rounding to 24, and the bitrate left in the record
       // does not change that.
       p.param->crf = 23.7f;
       p.param->bitrate = 800;
     },
     [](const ScopedParam &p) { return p.param->qp; }, 23},
    {"CRF drops the bitrate",
     [](ScopedParam &p) {
       p.param->rc_method = ORIEL_RC_CRF;
       p.param->bitrate = 800;
     },
     [](const ScopedParam &p) { return p.param->bitrate; }, 0},
    {"search range capped for the hexagon", [](ScopedParam &p) { p.param->preset = 1, p.cfg.MeRange = 64; },
     [](const ScopedParam &p) { return p.cfg.MeRange; }, 16},
    {"search range at least 4", [](ScopedParam &p) { p.cfg.MeRange = 2; },
     [](const ScopedParam &p) { return p.cfg.MeRange; }, 4},
    {"other tunes run one frame thread", [](ScopedParam &p) { p.param->frame_threads = 4; },
     [](const ScopedParam &p) { return p.param->frame_threads; }, 1},
    {"record keeps its frame threads",
     [](ScopedParam &p) {
       // meetingRecord is the tune that keeps its frame threads; under the others the count is
       // forced to 1, as the row above shows.
       p.set_tune("meetingRecord");
       p.param->frame_threads = 4;
     },
     [](const ScopedParam &p) { return p.param->frame_threads; }, 4},
    {"frame threads at most 128",
     [](ScopedParam &p) {
       p.set_tune("meetingRecord");
       p.param->frame_threads = 500;
     },
     [](const ScopedParam &p) { return p.param->frame_threads; }, 128},
    {"frame threads copy the input",
     [](ScopedParam &p) {
       p.set_tune("meetingRecord");
       // Preset 10 with two frame threads turns CopyInput on; the next row shows a caller's 1
       // cleared when only one thread runs.
       p.param->preset = 10;
       p.param->frame_threads = 2;
     },
     [](const ScopedParam &p) { return p.cfg.CopyInput; }, 1},
    {"one thread reads the input in place", [](ScopedParam &p) { p.cfg.CopyInput = 1; },
     [](const ScopedParam &p) { return p.cfg.CopyInput; }, 0},
    {"two layers drop multi-reference",
     [](ScopedParam &p) {
       // sub_layer 1 gives two layers, under which a caller's SvcMultiRef is cleared.
       p.param->sub_layer = 1;
       p.cfg.SvcMultiRef = 1;
     },
     [](const ScopedParam &p) { return p.cfg.SvcMultiRef; }, 0},
    {"three layers of eight pictures use 8 references",
     [](ScopedParam &p) {
       p.param->sub_layer = 2;
       // With three layers, svc_gop8 selects eight-picture groups and 8 references; without it,
       // the next row gets 6.
       p.param->svc_gop8 = 1;
     },
     [](const ScopedParam &p) { return p.cfg.Ref; }, 8},
    {"three layers of four pictures use 6 references", [](ScopedParam &p) { p.param->sub_layer = 2; },
     [](const ScopedParam &p) { return p.cfg.Ref; }, 6},
    {"layers write the VUI", [](ScopedParam &p) { p.param->sub_layer = 1; },
     [](const ScopedParam &p) { return p.param->vui; }, 1},
    // Under the four tunes HB and RefSkip do not outlive validation.
    {"the tune clears a caller's HB", [](ScopedParam &p) { p.cfg.HB = 1; },
     [](const ScopedParam &p) { return p.cfg.HB; }, 0},
    {"the tune clears a caller's reference skip", [](ScopedParam &p) { p.cfg.RefSkip = 1; },
     [](const ScopedParam &p) { return p.cfg.RefSkip; }, 0},
    {"CIF at preset 6: half-pel threshold", [](ScopedParam &p) { p.param->preset = 6, p.param->width = 352, p.param->height = 288; },
     [](const ScopedParam &p) { return p.cfg.SkipHpelThresh; }, 25},
    {"640x360 at preset 6 keeps the table's", [](ScopedParam &p) { p.param->preset = 6; },
     [](const ScopedParam &p) { return p.cfg.SkipHpelThresh; }, 104},
    {"no SSE4.1: no 8-way SAD",
     [](ScopedParam &p) {
       p.param->preset = 5;
       p.param->cpu_flags = 0x8;
     },
     [](const ScopedParam &p) { return p.cfg.EnableSadx8; }, 0},
    {"no AVX2: no 16-way SAD",
     [](ScopedParam &p) {
       p.param->preset = 5;
       p.param->cpu_flags = 0x80 | 0x8;
     },
     [](const ScopedParam &p) { return p.cfg.EnableSadx16; }, 0},
    {"constant QP switches AQ off", [](ScopedParam &p) { p.param->rc_method = ORIEL_RC_CQP, p.param->qp = 30; },
     [](const ScopedParam &p) { return p.param->aq_mode; }, 0},
    {"time base from the frame rate", [](ScopedParam &p) { p.param->fps_num = 25; },
     [](const ScopedParam &p) { return p.param->timebase_den; }, 25},
    {"time base scaled",
     [](ScopedParam &p) {
       p.param->fps_num = 25;
       // The time base follows the frame rate times TimebaseScale: 25 x 2 gives a denominator of
       // 50.
       p.cfg.TimebaseScale = 2;
     },
     [](const ScopedParam &p) { return p.param->timebase_den; }, 50},
    {"VFR keeps the caller's time base",
     [](ScopedParam &p) {
       // Under vfr the caller's 1/1000 clock is kept instead of one derived from fps_num.
       p.param->vfr = 1;
       p.param->timebase_num = 1;
       p.param->timebase_den = 1000;
     },
     [](const ScopedParam &p) { return p.param->timebase_den; }, 1000},
    {"record preset 12 keeps CAVLC",
     [](ScopedParam &p) {
       p.set_tune("meetingRecord");
       p.param->preset = 12;
     },
     [](const ScopedParam &p) { return p.cfg.Cabac; }, 0},
    {"record presets above 12 keep CAVLC too",
     [](ScopedParam &p) {
       p.set_tune("meetingRecord");
       // Preset 24 is beyond 12, yet meetingRecord still codes CAVLC, so the switch covers every
       // preset from 12 up.
       p.param->preset = 24;
     },
     [](const ScopedParam &p) { return p.cfg.Cabac; }, 0},
    {"other presets code CABAC", [](ScopedParam &p) { p.cfg.Cabac = 0; },
     [](const ScopedParam &p) { return p.cfg.Cabac; }, 1},
    {"pool priority resolved", [](ScopedParam &p) { p.cfg.PoolPriority = -1; },
     [](const ScopedParam &p) { return p.cfg.PoolPriority; }, 1},
    {"pool priority clamped with a class",
     [](ScopedParam &p) {
       p.cfg.PriorityIndex = 0;
       // Giving a PriorityIndex makes the pool priority clamped, here from 40 down to 15.
       p.cfg.PoolPriority = 40;
     },
     [](const ScopedParam &p) { return p.cfg.PoolPriority; }, 15},
    {"normal class by index", [](ScopedParam &p) { p.cfg.PriorityIndex = 0; },
     [](const ScopedParam &p) { return p.cfg.PriorityClass; }, oriel_ns::kPriorityNormal},
    {"screen range limit caps the vertical range",
     [](ScopedParam &p) {
       p.set_tune("meetingScreen");
       p.param->fine_tune = 0;
       p.param->preset = 5;
       // Under meetingScreen at preset 5 with fine tune 0, the screen range limit applies, so a
       // caller's 2048 becomes 512.
       p.cfg.MvRange = 2048;
     },
     [](const ScopedParam &p) { return p.cfg.MvRange; }, 512},
    {"the given level's vertical range bounds the range without the screen limit",
     [](ScopedParam &p) {
       p.cfg.LevelIdc = 31;
       p.cfg.MvRange = 2048;
       // With the screen limit off, level 31's own vertical range is what brings 2048 down to 512.
       p.cfg.MvRangeLimit512 = 0;
     },
     [](const ScopedParam &p) { return p.cfg.MvRange; }, 512},
    {"a range inside the level's is kept",
     [](ScopedParam &p) {
       p.cfg.LevelIdc = 31;
       // 100 lies inside level 31's range and is kept.
       p.cfg.MvRange = 100;
     },
     [](const ScopedParam &p) { return p.cfg.MvRange; }, 100},
    {"a negative row delay becomes 0", [](ScopedParam &p) { p.cfg.RowDelay = -3; },
     [](const ScopedParam &p) { return p.cfg.RowDelay; }, 0},
};

// The QPs and their bounds stay on the rate control's scale, 0..69; only a
// coded QP is capped at 51.
const IntCase kQpClamps[] = {
    {"qp below 0", [](ScopedParam &p) { p.param->rc_method = ORIEL_RC_CQP, p.param->qp = -5; },
     [](const ScopedParam &p) { return p.param->qp; }, 0},
    {"qp above 51 is kept", [](ScopedParam &p) { p.param->rc_method = ORIEL_RC_CQP, p.param->qp = 60; },
     [](const ScopedParam &p) { return p.param->qp; }, 60},
    {"qp above 69", [](ScopedParam &p) { p.param->rc_method = ORIEL_RC_CQP, p.param->qp = 75; },
     [](const ScopedParam &p) { return p.param->qp; }, 69},
    {"qpmin above 69", [](ScopedParam &p) { p.param->qpmin = 70; },
     [](const ScopedParam &p) { return p.param->qpmin; }, 69},
    {"qpmin below 0", [](ScopedParam &p) { p.param->qpmin = -3; },
     [](const ScopedParam &p) { return p.param->qpmin; }, 0},
    {"default qpmax", [](ScopedParam &) {}, [](const ScopedParam &p) { return p.param->qpmax; }, 69},
    {"qpmax far above", [](ScopedParam &p) { p.param->qpmax = 1000; },
     [](const ScopedParam &p) { return p.param->qpmax; }, 69},
    {"I-frame qpmax", [](ScopedParam &p) { p.param->qpmax_i = 80; },
     [](const ScopedParam &p) { return p.param->qpmax_i; }, 69},
    {"default I-frame qpmax", [](ScopedParam &) {}, [](const ScopedParam &p) { return p.param->qpmax_i; }, 69},
    {"I-frame qpmin", [](ScopedParam &p) { p.param->qpmin_i = -1; },
     [](const ScopedParam &p) { return p.param->qpmin_i; }, 0},
    {"qp inside the range is kept", [](ScopedParam &p) { p.param->rc_method = ORIEL_RC_CQP, p.param->qp = 37; },
     [](const ScopedParam &p) { return p.param->qp; }, 37},
};

// Runs each row on its own ScopedParam. A validation failure stops the whole test at that row,
// while a wrong value only marks the row and the loop goes on.
void run_cases(const IntCase *begin, const IntCase *end) {
  for (const IntCase *c = begin; c != end; c++) {
    ScopedParam p;
    c->setup(p);
    ASSERT_TRUE(validate(p)) << c->what;
    EXPECT_EQ(c->read(p), c->expected) << c->what;
  }
}

TEST(Validate, DerivedAndClampedSettings) { run_cases(std::begin(kDerived), std::end(kDerived)); }

TEST(Validate, QpsAreClampedToTheTables) { run_cases(std::begin(kQpClamps), std::end(kQpClamps)); }

// Each float past its range is pulled to the nearest end: QCompress to 1, ipratio to 10, crf and
// crf_max to 51, and crf_min to 0.
TEST(Validate, FloatClamps) {
  ScopedParam p;
  p.param->rc_method = ORIEL_RC_CRF;
  p.cfg.QCompress = 2.0f;
  p.param->ipratio = 50.0f;
  p.param->crf = 60.0f;
  p.param->crf_min = -1.0f;
  p.param->crf_max = 70.0f;
  ASSERT_TRUE(validate(p));
  EXPECT_EQ(p.cfg.QCompress, 1.0f);
  EXPECT_EQ(p.param->ipratio, 10.0f);
  EXPECT_EQ(p.param->crf, 51.0f);
  EXPECT_EQ(p.param->crf_min, 0.0f);
  EXPECT_EQ(p.param->crf_max, 51.0f);
}

// Offsets outside what the slice header can code: FFmpeg refuses such slices
// and the filter's tables end at the range's edges.
TEST(Validate, SliceCodingSettingsAreClamped) {
  struct Case {
    int32_t alpha, beta, cabac_init_idc;
    int32_t expected_alpha, expected_beta, expected_cabac_init_idc;
    const char *warnings;
  };
  // Alpha and beta outside -6..6 are clamped with one warning each, alpha first, and INT32_MIN is
  // printed in full. cabac_init_idc is pulled into 0..2 with no warning, as the rows with 3 and -1
  // show.
  const Case cases[] = {
      {6, -6, 2, 6, -6, 2, ""},
      {10, 0, 0, 6, 0, 0, "deblock-alpha 10 is out of range (-6 to 6): 6 is used\n"},
      {-7, INT32_MIN, 3, -6, -6, 2,
       "deblock-alpha -7 is out of range (-6 to 6): -6 is used\n"
       "deblock-beta -2147483648 is out of range (-6 to 6): -6 is used\n"},
      {0, 100, -1, 0, 6, 0, "deblock-beta 100 is out of range (-6 to 6): 6 is used\n"},
  };
  for (const Case &c : cases) {
    ScopedParam p;
    p.param->log_level = ORIEL_LOG_WARNING;
    p.cfg.DeblockAlpha = c.alpha;
    p.cfg.DeblockBeta = c.beta;
    p.cfg.CabacInitIdc = c.cabac_init_idc;
    ASSERT_TRUE(validate(p));
    EXPECT_EQ(p.cfg.DeblockAlpha, c.expected_alpha);
    EXPECT_EQ(p.cfg.DeblockBeta, c.expected_beta);
    EXPECT_EQ(p.cfg.CabacInitIdc, c.expected_cabac_init_idc);
    EXPECT_EQ(p.warnings, c.warnings);
    // The screen tune's revalidation keeps them inside too.
    p.cfg.DeblockAlpha = c.alpha;
    p.cfg.CabacInitIdc = c.cabac_init_idc;
    oriel_ns::revalidate_params(p.scope());
    EXPECT_EQ(p.cfg.DeblockAlpha, c.expected_alpha);
    EXPECT_EQ(p.cfg.CabacInitIdc, c.expected_cabac_init_idc);
  }
}

// frame_threads 0 under meetingRecord expects half again the processor count, capped at 23: 8
// processors give 12, and 16 give 24, capped to 23.
TEST(Validate, AutomaticFrameThreadsFollowProcessorsAndHeight) {
  ScopedParam p(1280, 720);
  p.set_tune("meetingRecord");
  p.param->frame_threads = 0;
  ASSERT_TRUE(validate(p));
  EXPECT_EQ(p.param->frame_threads, std::min(oriel_ns::processor_count() * 3 / 2, 23));
}

TEST(Validate, PictureSize) {
  struct Case {
    int width, height;
    bool supported;
    // Defaults to 1, the only chroma format the rows accept; the last three rows try 0, 2 and 3.
    int chroma_format = 1;
  };
  const Case cases[] = {
      {1920, 1080, true}, {2, 2, true},          {8192, 4320, true},   {0, 480, false},
      {640, 0, false},    {-16, 16, false},      {640, -1, false},     {100000, 100000, false},
      {65536, 65536, false}, {1 << 30, 16, false}, {2147483646, 2147483646, false},
      // 4:2:0 crops in steps of two: odd sides cannot be coded exactly
      {1, 1, false},      {33, 16, false},       {32, 17, false},      {1365, 767, false},
      // only half-size chroma planes are laid out
      {16, 16, false, 0}, {16, 16, false, 2},    {1, 1, false, 3},
  };
  for (const Case &c : cases) {
    ScopedParam p(c.width, c.height);
    p.param->chroma_format = c.chroma_format;
    EXPECT_EQ(oriel_ns::picture_size_supported(*p.param), c.supported) << c.width << "x" << c.height;
    // Every refused size logs something, and every accepted one logs nothing.
    EXPECT_EQ(p.log.empty(), c.supported) << c.width << "x" << c.height;
  }
}

// On a 64x48 picture the crops must be even and non-negative and must leave part of the picture.
// Right 62 leaves 2 columns and passes; 32 plus 32 leaves none and fails, as do top and bottom of
// 24 each.
TEST(Validate, CropsMustFitThePicture) {
  struct Case {
    int left, top, right, bottom;
    bool supported;
  };
  const Case cases[] = {
      {0, 0, 0, 0, true},   {2, 4, 6, 8, true},     {0, 0, 62, 0, true},   {0, 0, 0, 46, true},
      {-2, 0, 0, 0, false}, {0, 0, 0, INT32_MIN, false}, {1, 0, 0, 0, false},  // odd: not codable under 4:2:0
      {0, 0, 64, 0, false}, {32, 0, 32, 0, false},  {0, 24, 0, 24, false}, {0, 0, INT32_MAX - 1, 0, false},
  };
  for (const Case &c : cases) {
    ScopedParam p(64, 48);
    p.param->crop_left = c.left;
    p.param->crop_top = c.top;
    p.param->crop_right = c.right;
    p.param->crop_bottom = c.bottom;
    EXPECT_EQ(oriel_ns::picture_size_supported(*p.param), c.supported)
        << c.left << "," << c.top << "," << c.right << "," << c.bottom;
  }
}

// The screen tune's revalidation leaves the level, the threads and the
// key-frame distance alone.
TEST(Validate, RevalidationKeepsLevelAndThreads) {
  // The first validation fills the level. revalidate_params then runs with keyint_min 0, three
  // frame threads and a qp of 90, and of these only the qp moves, to 69.
  ScopedParam p;
  ASSERT_TRUE(validate(p));
  const int32_t level = p.cfg.LevelIdc;
  p.param->keyint_min = 0;
  p.param->frame_threads = 3;
  p.param->qp = 90;
  // The tune is switched after the first validation, and the level must stay the one chosen then.
  p.set_tune("meetingRecord");
  oriel_ns::revalidate_params(p.scope());
  EXPECT_EQ(p.cfg.LevelIdc, level);
  EXPECT_EQ(p.param->frame_threads, 3);
  EXPECT_EQ(p.param->keyint_min, 0);
  EXPECT_EQ(p.param->qp, 69);  // the clamps do run
}

// Open through the public calls: the record as key=value pairs leave it,
// the lines open logs, and the working record of the encoder it opens.
struct OpenCase {
  // what labels the trace. The pairs go through oriel_param_parse in order, so a later key acts
  // after an earlier one such as tune or preset.
  const char *what;
  std::vector<std::pair<const char *, const char *>> pairs;  // parsed in order
  bool opens;
  const char *logged;  // every warning, or with a refusal every error, exactly
  double (*read)(const oriel_param &) = nullptr;  // of the working record
  double expected = 0;
};

// For each case, every pair is parsed and must return 0, then the encoder is opened. The warnings
// are compared when it opened, or the full log when it was refused; the working record is read
// only when the encoder exists and the case names a field.
void run_open_cases(const std::vector<OpenCase> &cases) {
  for (const OpenCase &c : cases) {
    SCOPED_TRACE(c.what);
    ScopedParam p;
    p.param->log_level = ORIEL_LOG_WARNING;
    for (const auto &pair : c.pairs) ASSERT_EQ(oriel_param_parse(p.param, pair.first, pair.second), 0) << pair.first;
    oriel_encoder *encoder = oriel_encoder_open(p.param);
    EXPECT_EQ(encoder != nullptr, c.opens);
    EXPECT_EQ(c.opens ? p.warnings : p.log, c.logged);
    if (encoder && c.read) {
      EXPECT_EQ(c.read(*encoder->current_params), c.expected);
    }
    // Close runs whether or not open succeeded, so it is also called with a null encoder.
    oriel_encoder_close(encoder);
  }
}

// Builds a captureless function that reads one field of the working record as a double, so int,
// float and cfg-> fields compare against one expected type.
#define WORKING(f) [](const oriel_param &p) { return static_cast<double>(p.f); }

// A record must say what the rate control aims at; the default record aims
// at an average bitrate of 0. qp and crf hold -1 until a caller gives one.
TEST(ValidateOpen, ARecordWithoutATargetIsRefused) {
  // The default record, average bitrate mode 1 with bitrate 0 and qp and crf at -1, is refused,
  // while any one usable target opens it. A refusal names the mode, its number and the failing
  // value; crf 0 counts as a target.
  run_open_cases({
      {"the default record", {}, false,
       "no rate target: average bitrate (rc 1) needs a bitrate above 0 kbit/s; or choose constant quality with a crf "
       "or a qp\n"},
      {"the second average-bitrate mode", {{"rc", "2"}}, false,
       "no rate target: average bitrate (rc 2) needs a bitrate above 0 kbit/s; or choose constant quality with a crf "
       "or a qp\n"},
      {"constant QP without a qp", {{"rc", "0"}}, false,
       "no rate target: constant QP (rc 0) needs a qp of 0 to 69, not -1\n"},
      {"a negative qp", {{"qp", "-5"}}, false, "no rate target: constant QP (rc 0) needs a qp of 0 to 69, not -5\n"},
      {"CRF without a crf", {{"rc", "3"}}, false, "no rate target: CRF (rc 3) needs a crf of 0 to 51, not -1\n"},
      {"a negative crf", {{"crf", "-96"}}, false, "no rate target: CRF (rc 3) needs a crf of 0 to 51, not -96\n"},
      {"a bitrate", {{"bitrate", "300"}}, true, "", WORKING(bitrate), 300},
      {"qp 0", {{"qp", "0"}}, true, "", WORKING(qp), 0},
      {"crf 0 is a rate factor", {{"crf", "0"}}, true, "", WORKING(crf), 0},
      // What is right already, held.
      {"qpmin equal to qpmax pins the QP", {{"bitrate", "300"}, {"qpmin", "30"}, {"qpmax", "30"}}, true, "",
       WORKING(qpmax), 30},
      {"a rate of -1", {{"bitrate", "-1"}}, false, "bitrate -1 is negative: rates and buffer sizes are 0 or more\n"},
      {"the bitrate at the maximum rate", {{"bitrate", "300"}, {"vbv-maxrate", "300"}, {"vbv-bufsize", "600"}}, true,
       "", WORKING(vbv_maxrate), 300},
  });
}

// A record whose cfg pointer is null is refused, with the one log line naming oriel_param_alloc.
TEST(ValidateOpen, ARecordWithoutAToolBlockIsRefused) {
  ScopedParam p;
  p.param->bitrate = 300;
  p.param->cfg = nullptr;
  EXPECT_EQ(oriel_encoder_open(p.param), nullptr);
  EXPECT_EQ(p.log, "the record has no tool block: allocate it with oriel_param_alloc\n");
  // The pointer is put back so the ScopedParam ends with the tool block it started with.
  p.param->cfg = &p.cfg;
}

// Out of its range a value is clamped with one warning that names the key,
// the value and what is used, or, where no nearest value means anything,
// refused. A value that a tune replaces is not the caller's to warn of.
TEST(ValidateOpen, OutOfRangeSettingsAreClampedWithAWarningOrRefused) {
  // One bitrate pair shared by most rows gives them a rate target; rows that need constant QP or
  // CRF give qp or crf instead.
  const char *const kRate[] = {"bitrate", "300"};
  // Under the default tune every out-of-range value warns. Under tunes that then replace a value,
  // such as ref or trellis, the replaced value draws no warning. aq-mode and an untuned trellis
  // refuse rather than clamp.
  run_open_cases({
      {"keyint 0", {{kRate[0], kRate[1]}, {"keyint", "0"}}, true,
       "keyint 0 is out of range (1 to 1073741824): 1 is used\n", WORKING(keyint), 1},
      {"keyint -5", {{kRate[0], kRate[1]}, {"keyint", "-5"}}, true,
       "keyint -5 is out of range (1 to 1073741824): 1 is used\n", WORKING(keyint), 1},
      {"keyint 0 under the screen tune, whose rules clamp it first",
       {{kRate[0], kRate[1]}, {"tune", "meetingScreen"}, {"keyint", "0"}}, true,
       "keyint 0 is out of range (1 to 1073741824): 1 is used\n", WORKING(keyint), 1},
      {"ref 0 with two layers, untuned", {{"tune", "default"}, {"qp", "20"}, {"ref", "0"}, {"sub-layer", "1"}}, true,
       "ref 0 is out of range (1 to 16): 1 is used\n", WORKING(cfg->Ref), 1},
      // The record keeps 16; the stream holds the preset's 4 references.
      {"ref 17, untuned", {{"tune", "default"}, {kRate[0], kRate[1]}, {"ref", "17"}}, true,
       "ref 17 is out of range (1 to 16): 4 is used\n", WORKING(cfg->Ref), 16},
      {"ref 17 with two layers, untuned", {{"tune", "default"}, {kRate[0], kRate[1]}, {"ref", "17"},
       {"sub-layer", "1"}}, true, "ref 17 is out of range (1 to 16): 16 is used\n", WORKING(cfg->Ref), 16},
      {"ref 0 where the tune sets the count", {{kRate[0], kRate[1]}, {"ref", "0"}}, true, ""},
      // The tune's count is the nearest value in range, 1: still the tune's.
      {"ref 0 where the camera tune sets one reference",
       {{"tune", "meetingCamera"}, {"preset", "10"}, {kRate[0], kRate[1]}, {"ref", "0"}}, true, "",
       WORKING(cfg->Ref), 1},
      {"ref 0 where the recording tune sets one reference",
       {{"tune", "meetingRecord"}, {"preset", "10"}, {kRate[0], kRate[1]}, {"ref", "0"}}, true, "",
       WORKING(cfg->Ref), 1},
      {"trellis 3 where the screen tune sets trellis", {{"tune", "meetingScreen"}, {"preset", "5"}, {"qp", "30"},
       {"trellis", "3"}}, true, ""},
      {"ref 0 where three layers set the count", {{"tune", "default"}, {kRate[0], kRate[1]}, {"ref", "0"},
       {"sub-layer", "2"}}, true, "", WORKING(cfg->Ref), 6},
      {"ipratio 50", {{kRate[0], kRate[1]}, {"ipratio", "50"}}, true,
       "ipratio 50 is out of range (0.01 to 10): 10 is used\n", WORKING(ipratio), 10},
      {"ipratio 0.001", {{kRate[0], kRate[1]}, {"ipratio", "0.001"}}, true,
       "ipratio 0.001 is out of range (0.01 to 10): 0.01 is used\n", WORKING(ipratio), 0.01f},
      {"aq-mode 9", {{kRate[0], kRate[1]}, {"aq-mode", "9"}}, false, "aq-mode 9 is out of range (0 to 5, not 4)\n"},
      {"aq-mode 4, which no mode is", {{kRate[0], kRate[1]}, {"aq-mode", "4"}}, false,
       "aq-mode 4 is out of range (0 to 5, not 4)\n"},
      {"aq-mode 5", {{kRate[0], kRate[1]}, {"aq-mode", "5"}}, true, "", WORKING(aq_mode), 5},
      {"aq-strength -3", {{kRate[0], kRate[1]}, {"aq-strength", "-3"}}, true,
       "aq-strength -3 is out of range (0 to 10): 0 is used\n", WORKING(aq_strength), 0},
      {"aq-strength 1e30, which pins every macroblock to an end of the QP scale",
       {{kRate[0], kRate[1]}, {"aq-strength", "1e30"}}, true,
       "aq-strength 1e+30 is out of range (0 to 10): 10 is used\n", WORKING(aq_strength), 10},
      {"aq-strength 1e30 without AQ", {{kRate[0], kRate[1]}, {"aq-mode", "0"}, {"aq-strength", "1e30"}}, true, ""},
      {"vbv-init -0.5", {{kRate[0], kRate[1]}, {"vbv-maxrate", "300"}, {"vbv-bufsize", "600"}, {"vbv-init", "-0.5"}},
       true, "vbv-init -0.5 is out of range (0 or more): 0 is used\n"},
      {"fr 0", {{kRate[0], kRate[1]}, {"fr", "0"}}, true,
       "fr 0/1 is not a frame rate: the rate control assumes 25 fps\n"},
      {"frame-threads 300, recording", {{kRate[0], kRate[1]}, {"tune", "meetingRecord"}, {"frame-threads", "300"}},
       true, "frame-threads 300 is out of range (0 to 128): 128 is used\n", WORKING(frame_threads), 128},
      {"crf 51.5", {{"crf", "51.5"}}, true, "crf 51.5 is out of range (0 to 51): 51 is used\n", WORKING(crf), 51},
      {"crf-max 60", {{"crf", "23"}, {"crf-max", "60"}}, true, "crf-max 60 is out of range (0 to 51): 51 is used\n",
       WORKING(crf_max), 51},
      {"qp 75", {{"qp", "75"}}, true, "qp 75 is out of range (0 to 69): 69 is used\n", WORKING(qp), 69},
      {"qpmax 100", {{kRate[0], kRate[1]}, {"qpmax", "100"}}, true, "qpmax 100 is out of range (0 to 69): 69 is used\n",
       WORKING(qpmax), 69},
      {"deblock-alpha 12", {{kRate[0], kRate[1]}, {"deblock-alpha", "12"}}, true,
       "deblock-alpha 12 is out of range (-6 to 6): 6 is used\n", WORKING(cfg->DeblockAlpha), 6},
      {"trellis 3, untuned", {{"tune", "default"}, {kRate[0], kRate[1]}, {"trellis", "3"}}, false,
       "trellis 3 is out of range (0 to 2)\n"},
      {"lookahead-threads 300, recording at preset 10",
       {{kRate[0], kRate[1]}, {"tune", "meetingRecord"}, {"preset", "10"}, {"lookahead-threads", "300"}}, true,
       "lookahead-threads 300 is out of range (-1 to 64): 64 is used\n", WORKING(cfg->LHThreads), 64},
      {"a cost threshold that would overflow doubled",
       {{"tune", "default"}, {"preset", "2"}, {kRate[0], kRate[1]}, {"lookahead-cost-scale-th1", "2147483647"}},
       true, "lookahead-cost-scale-th1 2147483647 is out of range (0 to 1073741823): 1073741823 is used\n",
       WORKING(cfg->LHCostScaleCostTh1), 1073741823},
      {"a negative threshold, untuned", {{"tune", "default"}, {kRate[0], kRate[1]}, {"cross-thr", "-5"}}, true,
       "cross-thr -5 is out of range (0 to 1073741823): 0 is used\n", WORKING(cfg->CrossSkip), 0},
      {"two values out of range, one warning each",
       {{kRate[0], kRate[1]}, {"keyint", "0"}, {"ipratio", "20"}}, true,
       "keyint 0 is out of range (1 to 1073741824): 1 is used\nipratio 20 is out of range (0.01 to 10): 10 is used\n"},
      {"values at the edges of their ranges, untuned",
       {{"tune", "default"}, {"qp", "69"}, {"keyint", "1"}, {"ref", "16"}, {"ipratio", "0.01"}, {"aq-mode", "3"},
        {"deblock-alpha", "-6"}, {"deblock-beta", "6"}, {"trellis", "2"}, {"qpmin", "0"}, {"qpmax", "69"}},
       true, ""},
      {"crf at the top", {{"crf", "51"}}, true, "", WORKING(crf), 51},
      {"aq-strength at the top", {{kRate[0], kRate[1]}, {"aq-strength", "10"}}, true, "", WORKING(aq_strength), 10},
      {"rate factor bounds at the edges", {{"crf", "30"}, {"crf-max", "51"}, {"crf-min", "0"}}, true, ""},
  });
}

// A VBV buffer that cannot hold one frame's refill is raised to one frame at
// open, as at reconfiguration: with a warning naming the size used, which
// the configuration lines print where a VBV runs. The frame is one at the frame rate, also
// under vfr with a clock of its own.
TEST(ValidateOpen, ABufferBelowOneFrameIsRaisedWithAWarning) {
  // runs marks rows where a VBV is active. The CRF row, with a buffer and no maximum rate, runs
  // none and keeps its 5 kbit buffer without a warning.
  struct Case {
    const char *what;
    int rc_method, bitrate, vbv_maxrate, vbv_bufsize;
    bool vfr;
    const char *warning;  // every warning, exactly
    int32_t used;          // the buffer the encoder keeps
    bool runs;             // a VBV runs, and the configuration lines print it
  };
  // One frame's refill is the rate over the frame rate: 300 kbit/s at 30 fps gives 10 kbit. So a 5
  // kbit buffer becomes 10, and a 10 kbit one is kept silently.
  const Case cases[] = {
      {"300 kbit/s with a 5 kbit buffer at 30 fps", ORIEL_RC_ABR, 300, 300, 5, false,
       "1:WARNING: VBV buffer size cannot be smaller than one frame, using 10 kbit\n", 10, true},
      {"the same buffer alone, refilled at the bitrate", ORIEL_RC_ABR, 300, 0, 5, false,
       "1:WARNING: VBV buffer size cannot be smaller than one frame, using 10 kbit\n", 10, true},
      {"under vfr on a clock of milliseconds", ORIEL_RC_ABR, 300, 300, 5, true,
       "1:WARNING: VBV buffer size cannot be smaller than one frame, using 10 kbit\n", 10, true},
      {"a buffer of one frame", ORIEL_RC_ABR, 300, 300, 10, false, "", 10, true},
      {"a buffer alone under CRF, where no VBV runs", ORIEL_RC_CRF, 300, 0, 5, false, "", 5, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScopedParam p;
    std::vector<std::string> lines;
    p.param->log_level = ORIEL_LOG_INFO;
    // capture_log_lines collects each logged line into the vector passed as log_user, so both the
    // warnings and the configuration lines printed at info level can be searched.
    p.param->log_callback = oriel_ns::capture_log_lines;
    p.param->log_user = &lines;
    p.param->rc_method = c.rc_method;
    p.param->bitrate = c.bitrate;
    p.param->crf = 23;
    p.param->vbv_maxrate = c.vbv_maxrate;
    p.param->vbv_bufsize = c.vbv_bufsize;
    // Under vfr the clock is 1/1000, yet the expected size is still 10 kbit, so the frame is
    // measured at the frame rate and not the clock.
    if (c.vfr) {
      p.param->vfr = 1;
      p.param->timebase_num = 1;
      p.param->timebase_den = 1000;
    }
    oriel_encoder *encoder = oriel_encoder_open(p.param);
    ASSERT_NE(encoder, nullptr);
    EXPECT_EQ(encoder->current_params->vbv_bufsize, c.used);
    oriel_encoder_close(encoder);
    std::string warnings, vbv_line;
    for (const std::string &line : lines) {
      // Lines that start with 1: are the warnings, matching the prefix of the expected text.
      if (line.rfind("1:", 0) == 0) warnings += line;
      if (line.find("VBV/HRD buffer") != std::string::npos) vbv_line = line;
    }
    EXPECT_EQ(warnings, c.warning);
    if (c.runs) {
      // The configuration line must show the kept buffer size between a colon and a slash.
      EXPECT_NE(vbv_line.find(" : " + std::to_string(c.used) + " / "), std::string::npos) << vbv_line;
    } else {
      EXPECT_EQ(vbv_line, "");
    }
  }
}

// A value that is not a number reaches the rate control and the parameter
// sets as nothing that can be coded (NaN crf gave a QP of INT_MIN): open
// names the field and refuses it. The record's floats are those of the
// lists that hold each of its fields with its kind, as reconfiguration
// checks them: a float added there is checked at open too.
TEST(ValidateOpen, SettingsThatAreNotFiniteNumbersAreRefused) {
  // Two tool-block floats are listed by hand, and every float and double field of the
  // reconfiguration lists is added after them. Each case sets its field to NaN, then infinity,
  // then minus infinity.
  struct Case {
    std::string name;
    std::function<void(oriel_param &, double)> set;
  };
  std::vector<Case> cases = {
      {"QCompress", [](oriel_param &p, double v) { p.cfg->QCompress = float(v); }},
      {"SkipPIntra8x8Th2", [](oriel_param &p, double v) { p.cfg->SkipPIntra8x8Th2 = float(v); }},
  };
  const auto add_record_float = [&cases](const oriel_ns::ReconfigField &f) {
    // A field carries either a float or a double pointer to member of the record; fields with
    // neither are not record floats and are skipped.
    if (f.float_value)
      cases.push_back({f.key, [&f](oriel_param &p, double v) { p.*f.float_value = float(v); }});
    else if (f.double_value)
      cases.push_back({f.key, [&f](oriel_param &p, double v) { p.*f.double_value = v; }});
  };
  for (const oriel_ns::FollowedField &f : oriel_ns::reconfig_followed_fields()) add_record_float(f.field);
  for (const oriel_ns::ReconfigField &f : oriel_ns::reconfig_fixed_fields()) add_record_float(f);
  // More than three cases means the lists contributed at least two fields beyond the hand-written
  // ones.
  ASSERT_GT(cases.size(), 3u) << "the record has floats";
  const double inf = std::numeric_limits<double>::infinity();
  for (const Case &c : cases) {
    for (double value : {std::nan(""), inf, -inf}) {
      ScopedParam p;
      p.param->bitrate = 300;
      c.set(*p.param, value);
      oriel_encoder *encoder = oriel_encoder_open(p.param);
      EXPECT_EQ(encoder, nullptr) << c.name << " " << value;
      oriel_encoder_close(encoder);
      // The log must start with the field's key and a space, so the refusal names the field that
      // failed.
      EXPECT_EQ(p.log.rfind(c.name + " ", 0), 0u) << p.log;
      EXPECT_NE(p.log.find("is not a finite number"), std::string::npos) << p.log;
    }
  }
}

}  // namespace
