#include <gtest/gtest.h>

#include "tune.h"
#include "validate_support.h"

using oriel_ns::EncToolConfig;

namespace {

using Field = int32_t EncToolConfig::*;

struct TuneCase {
  const char *what;
  const char *tune;
  int preset, rc_method, fine_tune, sub_layer, width, height;
  Field field;
  int32_t expected;
};

// Tool values that the tunes must leave, one row per observed effect.
const TuneCase kTuneCases[] = {
    {"unknown tune keeps the preset table", "default", 7, 1, -1, 0, 640, 360, &EncToolConfig::CrossSearchRange16x16, 75},
    {"zerolatency table column", "zerolatency", 7, 1, -1, 0, 640, 360, &EncToolConfig::CrossSearchRange16x16, 32},
    {"zerolatency CQP uses the screen set", "zerolatency", 6, 0, -1, 0, 640, 360, &EncToolConfig::MeMethod, 1},
    {"screen set switches trellis on", "zerolatency", 6, 0, -1, 0, 640, 360, &EncToolConfig::Trellis, 1},
    {"screen set at preset 7 searches fast", "zerolatency", 7, 0, -1, 0, 640, 360, &EncToolConfig::MeMethod, 3},
    {"camera fastest preset: one reference", "meetingCamera", 10, 1, -1, 0, 640, 360, &EncToolConfig::Ref, 1},
    {"camera fastest preset: decimation", "meetingCamera", 10, 1, -1, 0, 640, 360, &EncToolConfig::DecimateThresh, 6},
    {"camera fastest preset: no 8x8 transform search", "meetingCamera", 10, 1, -1, 0, 640, 360,
     &EncToolConfig::SkipTrans8x8Fast, 1},
    {"camera fastest preset with layers: pattern", "meetingCamera", 10, 1, -1, 2, 640, 360,
     &EncToolConfig::SvcPatternIndex, 3},
    {"camera at 720 lines: full RDO", "meetingCamera", 9, 1, -1, 0, 1280, 720, &EncToolConfig::SimpleRdo, 0},
    {"camera at 720 lines: RDO counts bits", "meetingCamera", 9, 1, -1, 0, 1280, 720, &EncToolConfig::NoBitsRdo, 0},
    {"camera below 720 lines keeps simple RDO", "meetingCamera", 9, 1, -1, 0, 640, 360, &EncToolConfig::SimpleRdo, 1},
    {"camera narrow picture: one 8x8 reference", "meetingCamera", 8, 1, -1, 0, 480, 270,
     &EncToolConfig::SingleP8x8Ref, 1},
    {"camera CRF: no lowres cost scaling", "meetingCamera", 5, 3, -1, 0, 640, 360, &EncToolConfig::LHCostScaleQPTh, 0},
    {"record preset 12: CAVLC", "meetingRecord", 12, 1, -1, 0, 640, 360, &EncToolConfig::Cabac, 0},
    {"record preset 12: no deblocking", "meetingRecord", 12, 1, -1, 0, 640, 360, &EncToolConfig::Deblock, 0},
    {"record preset 12: no 8x8 transform", "meetingRecord", 12, 1, -1, 0, 640, 360, &EncToolConfig::Transform8x8, 0},
    {"record preset 12: 8x8 fast path", "meetingRecord", 12, 1, -1, 0, 640, 360, &EncToolConfig::FastPath8x8, 1},
    {"record preset 12: half-pel planes by layer", "meetingRecord", 12, 1, -1, 0, 640, 360,
     &EncToolConfig::HpelPlaneMode, 2},
    {"record preset 12 at 1920: high resolution mode", "meetingRecord", 12, 1, -1, 0, 1920, 1080,
     &EncToolConfig::HighResMode, 1},
    {"record preset 5: lookahead length", "meetingRecord", 5, 1, -1, 0, 640, 360, &EncToolConfig::LHLength, 18},
    {"record preset 5: lookahead delay", "meetingRecord", 5, 1, -1, 0, 640, 360, &EncToolConfig::LHDelay, 4},
    {"record preset 5: lookahead threads", "meetingRecord", 5, 1, -1, 0, 640, 360, &EncToolConfig::LHThreads, 4},
    {"record preset 5: lookahead output", "meetingRecord", 5, 1, -1, 0, 640, 360, &EncToolConfig::LHOutput, 4},
    {"record preset 10: row delay", "meetingRecord", 10, 1, -1, 0, 640, 360, &EncToolConfig::RowDelay, 8},
    {"record with fine tune: camera set without trellis", "meetingRecord", 5, 1, 1, 0, 640, 360,
     &EncToolConfig::Trellis, 0},
    {"screen fine tune preset 9: static mode", "meetingScreen", 9, 1, 1, 0, 640, 360,
     &EncToolConfig::ScreenStaticMode, 1},
    {"screen fine tune preset 9: background skip", "meetingScreen", 9, 1, 1, 0, 640, 360, &EncToolConfig::BgdSkipThr, 8},
    {"screen fine tune: no adaptive qCompress", "meetingScreen", 9, 1, 1, 0, 640, 360, &EncToolConfig::AdaptQCompress,
     0},
    {"screen without fine tune: adaptive qCompress", "meetingScreen", 9, 1, 0, 0, 640, 360,
     &EncToolConfig::AdaptQCompress, 1},
    {"screen extras at preset 7: cross range", "meetingScreen", 7, 1, 0, 0, 640, 360,
     &EncToolConfig::CrossSearchRange16x16, 56},
    {"screen extras: no temporal predictor", "meetingScreen", 7, 1, 0, 0, 640, 360, &EncToolConfig::OptTMVP, 0},
    {"screen set, narrow picture: no delta check", "meetingScreen", 5, 1, 0, 0, 2544, 360, &EncToolConfig::CheckDeltaMv,
     0},
    {"screen set, 160 macroblocks wide: delta check kept", "meetingScreen", 5, 1, 0, 0, 2560, 360,
     &EncToolConfig::CheckDeltaMv, 1},
    {"screen CQP: trellis", "meetingScreen", 3, 0, 0, 0, 640, 360, &EncToolConfig::Trellis, 1},
};

TEST(Tune, ToolValues) {
  for (const TuneCase &c : kTuneCases) {
    ScopedParam p(c.width, c.height);
    p.param->preset = c.preset;
    oriel_param_apply_preset(p.param);
    p.param->rc_method = c.rc_method;
    p.param->fine_tune = c.fine_tune;
    p.param->sub_layer = c.sub_layer;
    p.set_tune(c.tune);
    oriel_ns::apply_tune(*p.param, p.scope());
    EXPECT_EQ(p.cfg.*c.field, c.expected) << c.what;
  }
}

TEST(Tune, CallerHbIsClearedByEveryTune) {
  for (const char *tune : {"zerolatency", "meetingCamera", "meetingScreen", "meetingRecord"}) {
    for (int preset : {0, 5, 10}) {
      ScopedParam p;
      p.param->preset = preset;
      p.set_tune(tune);
      p.cfg.HB = 1;
      oriel_ns::apply_tune(*p.param, p.scope());
      EXPECT_EQ(p.cfg.HB, 0) << tune << " preset " << preset;
    }
  }
}

TEST(Tune, ScreenExtrasDecideImportantArea) {
  struct Case {
    int qpmin, qpmax, qpmin_flat, qpmin_cplx, expected;
  };
  const Case cases[] = {
      {0, 51, 30, 34, 1},   // both bounds set, inside qpmin..qpmax
      {0, 51, 0, 34, 0},    // one bound missing
      {32, 51, 30, 34, 0},  // flat bound below qpmin
      {0, 33, 30, 34, 0},   // complex bound above qpmax
  };
  for (const Case &c : cases) {
    ScopedParam p;
    p.param->qpmin = c.qpmin;
    p.param->qpmax = c.qpmax;
    p.param->qpmin_flat = c.qpmin_flat;
    p.param->qpmin_cplx = c.qpmin_cplx;
    p.param->fine_tune = 0;
    p.set_tune("meetingScreen");
    oriel_ns::apply_tune(*p.param, p.scope());
    EXPECT_EQ(p.param->importarea_on, c.expected) << c.qpmin_flat << "/" << c.qpmin_cplx;
  }
}

// The fine-tune path used by reconfiguration retunes the shared block.
TEST(Tune, ScreenRefineSwitchesBetweenScreenAndCamera) {
  ScopedParam p;
  p.param->preset = 7;
  p.param->fine_tune = 0;
  p.set_tune("meetingScreen");
  oriel_ns::apply_tune(*p.param, p.scope());
  EXPECT_EQ(p.cfg.Trellis, 1);
  EXPECT_EQ(p.cfg.RefMaskCostTh1, 8000);

  p.param->fine_tune = 1;
  oriel_ns::tune_screen_refine(*p.param, p.scope(), true);
  EXPECT_EQ(p.cfg.Trellis, 0);
  EXPECT_EQ(p.cfg.RefMaskCostTh1, 1500);
}

}  // namespace
