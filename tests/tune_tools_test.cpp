/*
 * Checks what apply_tune and tune_screen_refine leave in the tool block and the parameter record.
 * Each test builds a fresh ScopedParam and sets the preset, rate control, fine tune, layers and
 * picture size. It then names a tune with set_tune, runs apply_tune on p.scope(), and reads p.cfg
 * or the record. The table test reaches EncToolConfig fields through pointers to members, so one
 * loop checks any field. The later tests sweep kTunes to check that HB is cleared, that
 * importarea_on follows the QP floors only where they are read, and that refining switches between
 * the screen and camera sets.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tune.h"
#include "validate_support.h"

using oriel_ns::EncToolConfig;

namespace {

using Field = int32_t EncToolConfig::*;

// One expected tool value: what labels the failure message, field picks the EncToolConfig member,
// and value is what apply_tune must leave in it.
struct Expect {
  const char *what;
  Field field;
  int32_t value;
};

// One configuration to tune and the values it must produce. fine_tune is passed through as given,
// -1 in most rows, and width and height go to the ScopedParam constructor rather than being set
// afterwards.
struct TuneCase {
  const char *tune;
  int preset, rc_method, fine_tune, sub_layer, width, height;
  std::vector<Expect> expected;
};

using C = EncToolConfig;

// Tool values that the tunes must leave, by configuration.
const TuneCase kTuneCases[] = {
    {"default",
     7, ORIEL_RC_ABR, -1, 0, 640, 360,
     {{"unknown tune keeps the preset table", &C::CrossSearchRange16x16, 75}}},
    {"zerolatency", 7, ORIEL_RC_ABR, -1, 0, 640, 360, {{"zerolatency table column", &C::CrossSearchRange16x16, 32}}},
    {"zerolatency",
     6, ORIEL_RC_CQP, -1, 0, 640, 360,
     {{"CQP uses the screen set", &C::MeMethod, 1}, {"screen set switches trellis on", &C::Trellis, 1}}},
    {"zerolatency", 7, ORIEL_RC_CQP, -1, 0, 640, 360, {{"screen set at preset 7 searches fast", &C::MeMethod, 3}}},
    {"meetingCamera",
     10, ORIEL_RC_ABR, -1, 0, 640, 360,
     {{"fastest preset: one reference", &C::Ref, 1},
      {"fastest preset: decimation", &C::DecimateThresh, 6},
      {"fastest preset: P pictures keep the intra 8x8 search but where the per-QP switch simplifies",
       &C::SkipTrans8x8Fast, 2},
      {"fastest preset: the lookahead searches the blocks that move", &C::LHSkipSearch, 0}}},
    {"zerolatency",
     10, ORIEL_RC_ABR, -1, 0, 640, 360,
     {{"fastest preset: one reference", &C::Ref, 1},
      {"fastest preset: the lookahead searches the blocks that move", &C::LHSkipSearch, 0}}},
    {"meetingCamera",
     10, ORIEL_RC_ABR, -1, 2, 640, 360,
     {{"fastest preset with layers: pattern", &C::SvcPatternIndex, 3}}},
    {"meetingCamera",
     9, ORIEL_RC_ABR, -1, 0, 1280, 720,
     {{"720 lines: full RDO", &C::SimpleRdo, 0}, {"720 lines: RDO counts bits", &C::NoBitsRdo, 0}}},
    {"meetingCamera", 9, ORIEL_RC_ABR, -1, 0, 640, 360, {{"below 720 lines keeps simple RDO", &C::SimpleRdo, 1}}},
    {"meetingCamera", 8, ORIEL_RC_ABR, -1, 0, 480, 270, {{"narrow picture: one 8x8 reference", &C::SingleP8x8Ref, 1}}},
    {"meetingCamera", 5, ORIEL_RC_CRF, -1, 0, 640, 360, {{"CRF: no lowres cost scaling", &C::LHCostScaleQPTh, 0}}},
    {"meetingRecord",
     12, ORIEL_RC_ABR, -1, 0, 640, 360,
     {{"preset 12: CAVLC", &C::Cabac, 0},
      {"preset 12: no deblocking", &C::Deblock, 0},
      {"preset 12: no 8x8 transform", &C::Transform8x8, 0},
      {"preset 12: 8x8 fast path", &C::FastPath8x8, 1},
      {"preset 12: half-pel planes by layer", &C::HpelPlaneMode, 2}}},
    {"meetingRecord",
     12, ORIEL_RC_ABR, -1, 0, 1920, 1080,
     {{"preset 12 at 1920: high resolution mode", &C::HighResMode, 1}}},
    {"meetingRecord",
     5, ORIEL_RC_ABR, -1, 0, 640, 360,
     {{"preset 5: lookahead length", &C::LHLength, 18},
      {"preset 5: lookahead delay", &C::LHDelay, 4},
      {"preset 5: lookahead threads", &C::LHThreads, 4},
      {"preset 5: lookahead output", &C::LHOutput, 4}}},
    {"meetingRecord",
     9, ORIEL_RC_ABR, -1, 0, 640, 360,
     {{"preset 9: lookahead's row delay", &C::RowDelay, 2},
      {"preset 9: screen tools", &C::RefMaskCostTh1, 8000},
      {"preset 9: screen extras", &C::CrossSearchRange16x16, 56}}},
    {"meetingRecord",
     10, ORIEL_RC_ABR, -1, 0, 640, 360,
     {{"preset 10: row delay", &C::RowDelay, 8},
      {"preset 10: one reference", &C::Ref, 1},
      {"preset 10: camera tools", &C::RefMaskCostTh1, 1500}}},
    {"meetingRecord", 5, ORIEL_RC_ABR, 1, 0, 640, 360, {{"fine tune: camera set without trellis", &C::Trellis, 0}}},
    {"meetingScreen",
     9, ORIEL_RC_ABR, 1, 0, 640, 360,
     {{"fine tune preset 9: static mode", &C::ScreenStaticMode, 1},
      {"fine tune preset 9: background skip", &C::BgdSkipThr, 8},
      {"fine tune: no adaptive qCompress", &C::AdaptQCompress, 0}}},
    {"meetingScreen",
     9, ORIEL_RC_ABR, 0, 0, 640, 360,
     {{"without fine tune: adaptive qCompress", &C::AdaptQCompress, 1}}},
    {"meetingScreen",
     7, ORIEL_RC_ABR, 0, 0, 640, 360,
     {{"extras at preset 7: cross range", &C::CrossSearchRange16x16, 56},
      {"extras: no temporal predictor", &C::OptTMVP, 0}}},
    {"meetingScreen",
     5, ORIEL_RC_ABR, 0, 0, 2544, 360,
     {{"screen set, narrow picture: no delta check", &C::CheckDeltaMv, 0}}},
    {"meetingScreen",
     5, ORIEL_RC_ABR, 0, 0, 2560, 360,
     {{"screen set, 160 macroblocks wide: delta check kept", &C::CheckDeltaMv, 1}}},
    {"meetingScreen", 3, ORIEL_RC_CQP, 0, 0, 640, 360, {{"CQP: trellis", &C::Trellis, 1}}},
};

// Each row starts from a fresh record, so no tool value carries from one case to the next. A row
// checks only the fields it lists; the others may hold anything.
TEST(Tune, ToolValues) {
  for (const TuneCase &c : kTuneCases) {
    ScopedParam p(c.width, c.height);
    p.param->preset = c.preset;
    // The preset is applied before rate control, fine tune and layers are set, so whatever the
    // preset writes, the row's own values are the ones apply_tune reads.
    oriel_param_apply_preset(p.param);
    p.param->rc_method = c.rc_method;
    p.param->fine_tune = c.fine_tune;
    p.param->sub_layer = c.sub_layer;
    p.set_tune(c.tune);
    oriel_ns::apply_tune(*p.param, p.scope());
    // p.cfg.*e.field reads the member the row names. A failure reports the tune and the label,
    // since several rows share a tune.
    for (const Expect &e : c.expected) EXPECT_EQ(p.cfg.*e.field, e.value) << c.tune << ": " << e.what;
  }
}

// For every tune with an apply function, and three presets spread over the range, a caller's HB of
// 1 must be 0 after apply_tune.
TEST(Tune, CallerHbIsClearedByEveryTune) {
  for (const oriel_ns::Tune &tune : oriel_ns::kTunes) {
    if (!tune.apply) continue;  // untuned, HB takes effect
    for (int preset : {0, 5, 10}) {
      ScopedParam p;
      p.param->preset = preset;
      p.set_tune(tune.name);
      // HB is set after set_tune, so only apply_tune can clear it.
      p.cfg.HB = 1;
      oriel_ns::apply_tune(*p.param, p.scope());
      EXPECT_EQ(p.cfg.HB, 0) << tune.name << " preset " << preset;
    }
  }
}

// importarea_on is 1 only when both QP floors are non-zero and each lies within qpmin..qpmax, ends
// included and in either order. The row 0, 51, 0, 34 fails because the flat floor is 0; the row
// 32, 51, 30, 34 fails because 30 is below qpmin 32.
TEST(Tune, ScreenExtrasDecideImportantArea) {
  struct Case {
    int qpmin, qpmax, qpmin_flat, qpmin_cplx, expected;
  };
  const Case cases[] = {
      {0, 51, 30, 34, 1},   // both bounds set, inside qpmin..qpmax
      {0, 51, 0, 34, 0},    // one bound missing
      {32, 51, 30, 34, 0},  // flat bound below qpmin
      {0, 33, 30, 34, 0},   // complex bound above qpmax
      {30, 34, 30, 34, 1},  // flat bound at qpmin, complex bound at qpmax
      {30, 34, 34, 30, 1},  // complex bound at qpmin, flat bound at qpmax
  };
  for (const Case &c : cases) {
    ScopedParam p;
    p.param->qpmin = c.qpmin;
    p.param->qpmax = c.qpmax;
    p.param->qpmin_flat = c.qpmin_flat;
    p.param->qpmin_cplx = c.qpmin_cplx;
    // Fine tune 0 keeps meetingScreen on the path where the floors are read; with fine tune 1 the
    // sweep below expects them ignored.
    p.param->fine_tune = 0;
    p.set_tune("meetingScreen");
    oriel_ns::apply_tune(*p.param, p.scope());
    EXPECT_EQ(p.param->importarea_on, c.expected) << c.qpmin_flat << "/" << c.qpmin_cplx;
  }
}

// The QP floors of flat and detailed macroblocks run under meetingScreen
// outside constant QP and under meetingRecord at presets 0 to 9, never with
// fine-tune 1. Open switches them on there when both are given, and off
// elsewhere whatever the caller left in the switch; reconfiguration reads
// them at the same places.
TEST(Tune, FloorsAreReadWhereTheScreenExtrasRun) {
  // Sweeps 13 presets, three rate control methods, two fine-tune values, floors absent or 30, and
  // a leftover switch of 0 or 1. That is 312 records per tune, each built from scratch.
  for (const oriel_ns::Tune &tune : oriel_ns::kTunes)
    for (int preset = 0; preset <= 12; preset++)
      for (int rc_method : {ORIEL_RC_CQP, ORIEL_RC_ABR, ORIEL_RC_CRF})
        for (int fine_tune : {0, 1})
          for (int floors : {0, 30})
            for (int left : {0, 1}) {
              const bool screen = std::strcmp(tune.name, "meetingScreen") == 0;
              const bool record = std::strcmp(tune.name, "meetingRecord") == 0;
              // The expected reading rule: meetingScreen under any method but constant QP, or
              // meetingRecord at presets up to 9, and in both cases only when fine tune is not 1.
              // For example, meetingRecord at preset 10 never reads the floors, and neither does
              // meetingScreen under CQP.
              const bool read = fine_tune != 1 && ((screen && rc_method != ORIEL_RC_CQP) || (record && preset <= 9));
              ScopedParam p;
              p.param->preset = preset;
              oriel_param_apply_preset(p.param);
              p.param->rc_method = rc_method;
              p.param->fine_tune = fine_tune;
              // Both floors share one value, so 0 means neither is given and 30 means both are;
              // the one-floor-missing case stays with the table test above.
              p.param->qpmin_flat = p.param->qpmin_cplx = floors;
              // The caller's leftover switch; the expectation below requires a 1 to become 0
              // wherever the floors are absent or not read.
              p.param->importarea_on = left;
              p.set_tune(tune.name);
              oriel_ns::apply_tune(*p.param, p.scope());
              SCOPED_TRACE(std::string(tune.name) + " preset " + std::to_string(preset) + " rc " +
                           std::to_string(rc_method) + " fine-tune " + std::to_string(fine_tune) + " floors " +
                           std::to_string(floors) + " left " + std::to_string(left));
              // floors && read is 1 only for floors of 30 on a reading path. A leftover 1 with
              // floors of 0, or off the path, must come out as 0.
              EXPECT_EQ(p.param->importarea_on, floors && read);
              // The predicate must agree with the sweep's rule even when no floors are given,
              // because reconfiguration consults it to decide where the floors are read.
              EXPECT_EQ(oriel_ns::tune_derives_important_area(*p.param), read);
            }
}

// The fine-tune path used by reconfiguration retunes the shared block.
TEST(Tune, ScreenRefineSwitchesBetweenScreenAndCamera) {
  // The same record goes through both calls, so tune_screen_refine is checked on the tool block
  // that apply_tune already filled.
  ScopedParam p;
  p.param->preset = 7;
  p.param->fine_tune = 0;
  p.set_tune("meetingScreen");
  oriel_ns::apply_tune(*p.param, p.scope());
  // With fine tune 0, preset 7 gets the screen set: trellis on and a threshold of 8000.
  EXPECT_EQ(p.cfg.Trellis, 1);
  EXPECT_EQ(p.cfg.RefMaskCostTh1, 8000);

  // Only fine_tune changes before the refine, so the switch to trellis off and a threshold of 1500
  // comes from that field alone. 1500 is also the camera value ToolValues expects of meetingRecord
  // at preset 10.
  p.param->fine_tune = 1;
  oriel_ns::tune_screen_refine(*p.param, p.scope());
  EXPECT_EQ(p.cfg.Trellis, 0);
  EXPECT_EQ(p.cfg.RefMaskCostTh1, 1500);
}

}  // namespace
