#include <gtest/gtest.h>

#include <algorithm>

#include "level_table.h"
#include "platform_sync.h"
#include "validate_support.h"

using oriel_ns::EncToolConfig;

namespace {

bool validate(ScopedParam &p) { return oriel_ns::validate_params(p.scope()); }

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
    p.param->vbv_bufsize = c.vbv_maxrate;
    ASSERT_TRUE(validate(p));
    EXPECT_EQ(p.cfg.LevelIdc, c.expected) << c.width << "x" << c.height;
    EXPECT_EQ(p.cfg.MvRange, oriel_ns::level_limits(c.expected).max_vmv_range);
  }
}

// Beyond level 6.2 the stream keeps that label, and open says which of its
// limits the settings pass; within it nothing is said.
TEST(Validate, BeyondEveryLevelWarnsWithTheLimitPassed) {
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
    p.param->log_level = ORIEL_LOG_WARNING;
    ASSERT_TRUE(validate(p));
    if (*c.limits) {
      EXPECT_EQ(p.cfg.LevelIdc, 62);
      EXPECT_EQ(p.warnings, std::to_string(c.width) + "x" + std::to_string(c.height) + " at " +
                                std::to_string(c.fps_num) + "/1 fps exceeds every level: level 6.2 allows at most " +
                                c.limits +
                                "; the stream is marked level 6.2 and a decoder that enforces levels may refuse it\n");
    } else {
      EXPECT_EQ(p.warnings, "");
    }
  }
}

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
    p.cfg.MvRange = c.mv_range;
    oriel_ns::sps_fill(&p.sps, p.param);
    ASSERT_EQ(p.sps.profile_idc, 100) << c.what;
    EXPECT_EQ(oriel_ns::check_level_limits(p.scope(), c.level), c.exceeded) << c.what;
  }
}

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
       p.param->preset = 10;
       p.param->frame_threads = 2;
     },
     [](const ScopedParam &p) { return p.cfg.CopyInput; }, 1},
    {"one thread reads the input in place", [](ScopedParam &p) { p.cfg.CopyInput = 1; },
     [](const ScopedParam &p) { return p.cfg.CopyInput; }, 0},
    {"two layers drop multi-reference",
     [](ScopedParam &p) {
       p.param->sub_layer = 1;
       p.cfg.SvcMultiRef = 1;
     },
     [](const ScopedParam &p) { return p.cfg.SvcMultiRef; }, 0},
    {"three layers of eight pictures use 8 references",
     [](ScopedParam &p) {
       p.param->sub_layer = 2;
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
       p.cfg.TimebaseScale = 2;
     },
     [](const ScopedParam &p) { return p.param->timebase_den; }, 50},
    {"VFR keeps the caller's time base",
     [](ScopedParam &p) {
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
       p.cfg.MvRange = 2048;
     },
     [](const ScopedParam &p) { return p.cfg.MvRange; }, 512},
    {"the given level's vertical range bounds the range without the screen limit",
     [](ScopedParam &p) {
       p.cfg.LevelIdc = 31;
       p.cfg.MvRange = 2048;
       p.cfg.MvRangeLimit512 = 0;
     },
     [](const ScopedParam &p) { return p.cfg.MvRange; }, 512},
    {"a range inside the level's is kept",
     [](ScopedParam &p) {
       p.cfg.LevelIdc = 31;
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

TEST(Validate, FloatClamps) {
  ScopedParam p;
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
  const Case cases[] = {
      {6, -6, 2, 6, -6, 2, ""},
      {10, 0, 0, 6, 0, 0, "deblock-alpha 10 clamped to 6\n"},
      {-7, INT32_MIN, 3, -6, -6, 2, "deblock-alpha -7 clamped to -6\ndeblock-beta -2147483648 clamped to -6\n"},
      {0, 100, -1, 0, 6, 0, "deblock-beta 100 clamped to 6\n"},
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
    EXPECT_EQ(p.log.empty(), c.supported) << c.width << "x" << c.height;
  }
}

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
  ScopedParam p;
  ASSERT_TRUE(validate(p));
  const int32_t level = p.cfg.LevelIdc;
  p.param->keyint_min = 0;
  p.param->frame_threads = 3;
  p.param->qp = 90;
  p.set_tune("meetingRecord");
  oriel_ns::revalidate_params(p.scope());
  EXPECT_EQ(p.cfg.LevelIdc, level);
  EXPECT_EQ(p.param->frame_threads, 3);
  EXPECT_EQ(p.param->keyint_min, 0);
  EXPECT_EQ(p.param->qp, 69);  // the clamps do run
}

}  // namespace
