// The four tunes and their tool sets (camera, screen, record).
#include "tune.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>

#include "tool_config.h"
#include "tool_groups.h"
#include "validate.h"

namespace oriel_ns {

namespace {

using C = EncToolConfig;

int32_t preset_column(const oriel_param &param) { return std::clamp(param.preset, 0, 10); }

// The recording tune's presets with the lookahead and the screen tools (the
// camera tools with fine-tune 1); above them, the camera tools with one
// reference and no lookahead.
constexpr int32_t kRecordLastLookaheadPreset = 9;

bool record_lookahead_preset(const oriel_param &param) { return param.preset <= kRecordLastLookaheadPreset; }

// The name of the tune the flag marks, for a message.
std::string tune_marked(bool Tune::*flag) {
  for (const Tune &tune : kTunes)
    if (tune.*flag) return tune.name;
  return "";
}

// Modes weighed by distortion alone below 720 lines. From 720 lines the
// macroblock's per-QP switch (AdaptiveRDO, the table's) decides as at preset
// 9, and where it counts bits their coefficients count too (the camera set's
// size rule cleared RdoNoCoeffBits): weighed by distortion alone at the QPs
// of meeting rates, modes cost more bits the coarser the reference, and the
// rate control's QP climbs while the pictures fall apart.
void fast_rd_decisions(EncToolConfig &c) { c.SimpleRdo = c.NoBitsRdo = 1; }

// One reference with the fast P-picture tools: shared by the camera tune
// without sub-layers and by the recording tune.
void single_ref_fast_p_tools(EncToolConfig &c) {
  c.HB = 0;
  c.Ref = 1;
  c.OptPskip2Screen = 10;
  c.OptPskip2RefCheck = 0;
  c.OptRefMaskScreen = c.OptRefMaskScreen2 = 1;
  c.OptRefMaskScreen3 = 30;
  c.HalfpelThreshScreen = c.HalfpelThreshScreen2 = 1;
  c.OptFastPskip2Screen = 0;
  c.Sub8x8Thr2 = 4000;
  c.CheckSkiphme = 1;
  c.OptTMVP = 50;
  c.PrecFastRdo = 1;
  c.SingleP8x8Ref = 2;
  fast_rd_decisions(c);
  c.NoFme = c.EnableTwoRef2 = 1;
}

// Camera tools with trellis off: the fine-tune path of screen and record.
void camera_without_trellis(oriel_param &param, const ValidationScope &scope) {
  tune_tools_camera(param, scope);
  param.cfg->Trellis = 0;
}

void screen_with_extras(oriel_param &param, const ValidationScope &scope) {
  tune_tools_screen(param, scope);
  tune_tools_screen_extra(param, scope);
}

// From 720 lines the screen tune decides at presets 9 and 10 as at preset 8:
// with the bits of every macroblock priced, after a fractional refinement.
// Screen content codes at low QPs, where the per-QP switch (AdaptiveRDO) runs
// the simplified decision almost everywhere: it chooses by analysis costs and
// leaves out Intra 4x4, and a slide change coded so took half as many bits
// again for less quality. Without the refinement (NoFme) an inter candidate
// keeps the SAD of its search beside intra candidates measured by SATD, and
// a camera inset loses its fractional vectors.
void screen_decisions_of_preset_8(oriel_param &param) {
  if (param.height < 720) return;
  EncToolConfig &c = *param.cfg;
  c.AdaptiveRDO = 0;
  c.SimpleRdo = c.NoBitsRdo = 0;
  c.NoFme = 0;
}

}  // namespace

void tune_tools_camera(oriel_param &param, const ValidationScope &scope) {
  EncToolConfig &c = *param.cfg;
  const int32_t preset = param.preset;
  const int32_t width = param.width;
  const int32_t height = param.height;

  set_all(c,
          {&C::MeEarlyStop, &C::SkipP8x8ByLookahead, &C::EnableLookaheadCross, &C::SkipIntraInterLambda,
           &C::OptPskip2Screen, &C::OptRefMaskScreen, &C::OptRefMaskScreen2, &C::Sub8x8ThrScreen,
           &C::Skip8x8MeanMad1, &C::Skip8x8ThresMad, &C::HalfpelThreshScreen, &C::OptFastPskip2Screen,
           &C::CrossDeltaMV, &C::ChromaMeSAD, &C::HalfpelThreshScreen2, &C::CrossLowresDeltaMV,
           &C::TrellisSkipZeroBlock, &C::SkipQpelCorner, &C::Skip8x8Thres, &C::CrossSkip16x16ByMv, &C::Sub8x8Thr2,
           &C::FracSkip168, &C::CheckSkiphme, &C::DoDiaFlag, &C::DoDiaFlag2, &C::SkipIntraInterScreen2,
           &C::SkipIntra4x4Screen, &C::OptRefMaskScreen3, &C::OptThresh8x4Screen, &C::OptThresh8x4SccMad,
           &C::SkipTrans8x8, &C::OptRefMaskScreen4, &C::OptIntraTrellis, &C::SkipTrans8x8Screen,
           &C::OptTrellisQuant, &C::SkipP8x8RDO, &C::OptTMVP, &C::FastIntraCheck, &C::HpelPlaneMode,
           &C::MbRdoShortcut},
          0);
  c.RefMaskMotionCheck = 1;
  c.OptSub8x8Thresh = 5;
  c.RefMaskCostTh1 = 1500;
  c.RefMaskCostTh2 = 3000;
  c.RefMaskCntTh1 = 20;
  c.RefMaskCntTh2 = 30;
  c.MvDiffThresh = 1;

  if (preset <= 5 && height <= 288) c.SkipSub8x8 = 0;
  if (preset > 5 && height >= 720) c.PrecFastRdo = 0;
  if (c.SingleP8x8Ref == 2 && width <= 480) c.SingleP8x8Ref = 1;
  if (c.SimpleRdo && height >= 720) c.SimpleRdo = c.NoBitsRdo = 0;
  if (c.RdoNoCoeffBits && height >= 720) c.RdoNoCoeffBits = 0;
  if (c.NoFme && height < 720) c.NoFme = 0;
  if (height >= 1080) c.EnableTwoRef2 = 0;
  if (c.SkipSub8x8) c.Direct8x8RDO = 1;
  if (param.rc_method == ORIEL_RC_CRF)
    set_all(c, {&C::LHCostScaleQPTh, &C::LHCostScaleCostTh1, &C::LHCostScaleCostTh2}, 0);

  set_all(c,
          {&C::SkipConditionBaseQP, &C::SkipIntra8x8, &C::SkipIntra8x8_2, &C::CheckSkipMe, &C::SkipcsByIntra,
           &C::SkipIntra8x8_3, &C::OptThresh8x4MadCheck, &C::SkipIntraScreen, &C::MeSkipByRef, &C::SkipRdo8x8,
           &C::MvRangeLimit512, &C::Sub8x8PartLimit, &C::Skip8x8ThresCost2, &C::LittleBlockSkiphme,
           &C::SkipP8x8ByIntranum, &C::SkipSub8x8ThresCost, &C::Skiphme16x16Scale, &C::SkipI8x8By16x16,
           &C::SkipCross8x8Thres2, &C::SkipSub8x8CostScale, &C::OptRefMask16x16, &C::Skip8x8ThresCost3,
           &C::CrossSkip8x8_2, &C::FastI16x16Screen, &C::FastI8x8Screen, &C::SkipP16x8Thr, &C::CheckSkipMe2,
           &C::OptMeRange, &C::OptLHMeRange, &C::BgdSkipScale, &C::BgdSkipCheck, &C::LHSkipSearch, &C::PskipRdCheck,
           &C::LHFastCost, &C::Rdo8x8Shortcut, &C::HighResMode, &C::FastPath8x8, &C::FastIntra4x4,
           &C::EarlyIntraSkip},
          0);
  c.IntraRdoShortcut = 1;
  c.Me16x16Shortcut = 1;

  if (preset > 5 && param.sub_layer == 2) c.SvcPatternIndex = 2;

  if (preset > 9) {
    c.CheckSkipMe = 1;
    c.MeSkipByRef = 1;
    c.OptMeRange = 1;
    const oriel_param &current = *scope.current;
    if (tune_of(current).camera) {
      if (param.sub_layer == 2) {
        c.SvcPatternIndex = 3;
        fast_rd_decisions(c);
      } else {
        // No lowres search shortcut (LHSkipSearch): the blocks it passes
        // over, those costly at the zero vector, are the ones that move, in
        // a pan as in a scroll. P pictures keep the intra 8x8 search where
        // the decision is priced or simplified at every QP: intra 4x4 is
        // closed here, so without it a scene cut coded as a P picture has
        // only 16x16 intra, costs more and leaves the pictures after it
        // starved. Not where the per-QP switch simplifies (SkipTrans8x8Fast
        // 2): those QPs are text and still pictures.
        single_ref_fast_p_tools(c);
        c.SkipTrans8x8Fast = 2;
        c.LHFastCost = 1;
        c.IntraRdoShortcut = 0;
        c.FastIntra4x4 = 1;
        c.DecimateThresh = 6;
      }
    }
  }

  if (tune_screen_fine_tune(param)) {
    c.AdaptQCompress = 0;
    if (preset == 9) {
      c.Ref = 1;
      c.ScreenStaticMode = 1;
      c.SkipP8x8Mad = 100;
      c.BgdSkipThr = 8;
      c.FastLHIntraMode = 1;
      c.DecimateThresh = 6;
      c.HpelPlaneMode = 0;
      if (param.sub_layer != 0) c.RcStartupBoost = 1;
    }
  }
}

void tune_tools_screen(oriel_param &param, const ValidationScope &scope) {
  EncToolConfig &c = *param.cfg;
  const int32_t preset = param.preset;

  c.ChromaMe = 0;
  c.RefMaskMotionCheck = 0;
  c.FastIntraCheck = 1;
  c.RefMaskCostTh1 = 8000;
  c.RefMaskCostTh2 = 9000;
  c.RefMaskCntTh1 = 30;
  c.RefMaskCntTh2 = 40;
  c.RefMaskP16x16 = 0;
  c.SkipIntraInterFrames = 0;
  c.MvDiffThresh = 1;
  c.DecimateThresh = 7;
  c.AdaptQCompress = 1;
  set_all(c,
          {&C::HpelPlaneMode, &C::MbRdoShortcut, &C::BgdSkipScale, &C::BgdSkipCheck, &C::LHSkipSearch,
           &C::PskipRdCheck, &C::LHFastCost, &C::Rdo8x8Shortcut, &C::HighResMode, &C::FastPath8x8,
           &C::EarlyIntraSkip},
          0);
  c.IntraRdoShortcut = 1;
  c.Me16x16Shortcut = 1;

  if (preset != 0) {
    c.Trellis = 1;
    c.MeEarlyStop = 1;
    c.LHMvRange = 75;
    c.LHMvStep = 2;
    c.FastPskip2 = 1;
    c.SkipIntraInterFrames = 1;
    c.SkipIntraInterLambda = 1;
    c.SkipHpelThresh = 20;
    set_all(c,
            {&C::LHCostScaleQPTh, &C::LHCostScaleCostTh1, &C::LHCostScaleCostTh2, &C::SkipSub8x8, &C::SingleP8x8Ref,
             &C::RefSkip, &C::P16x16FastFMERef, &C::CloseIntra4x4, &C::OptPskip2RefCheck},
            0);
    c.MeMethod = 1;
    c.LookaheadMeMethod = 1;
    set_all(c,
            {&C::MvRangeLimit512, &C::Sub8x8PartLimit, &C::MvCandExtra, &C::Skip16x16ByLH, &C::NoSkipPromotion,
             &C::HighQpDecimate, &C::SpareSwitch, &C::RcAvgQpClamp},
            1);
    c.SkipShift = 7;
  }
  if (preset <= 5 && param.height <= 288) c.SkipSub8x8 = 0;
  if (scope.mb_width < 160 && preset != 0) c.CheckDeltaMv = 0;
  // As the camera tools: inter candidates priced without their coefficients
  // beside intra ones priced with them code a changed picture as residual
  // (a slide change at 720 lines and more, where the priced regime runs).
  if (c.RdoNoCoeffBits && param.height >= 720) c.RdoNoCoeffBits = 0;
  if (preset > 2) {
    c.FastLookaheadIntra = 1;
    c.SkipPIntra8x8Th = 2000;
    c.SkipPIntra8x8Scale = 30;
    c.SkipPIntra8x8Th2 = 1.0f;
  }
  if (preset > 4) {
    set_all(c,
            {&C::PrecFastRdo, &C::SkipcsByIntra, &C::MeSkipByRef, &C::CrossSkipMark, &C::OptThresh8x4MadCheck,
             &C::FastLHIntraMode},
            1);
    c.SkipHpelThresh = 40;
  }
  if (preset > 5) {
    c.LHMvRange = 100;
    c.LHMvStep = 4;
    c.RefMaskP16x16 = 10;
  }
  if (preset > 6) {
    c.DeciSkipQpThres = 0;
    c.SADQpel = 0;
    c.SkipP8x8Mad = 0;
    c.SkipSub8x8 = 1;
    c.Direct8x8RDO = 1;
    c.ChromaMe = 1;
    c.MeMethod = 3;
    c.LookaheadMeMethod = 3;
  }
  if (param.frame_threads > 1) c.RowRcOff = 1;
}

void tune_tools_screen_extra(oriel_param &param, const ValidationScope &scope) {
  EncToolConfig &c = *param.cfg;
  const int32_t preset = param.preset;

  c.OptTMVP = 0;
  if (preset <= 5 && param.height <= 288) c.SkipSub8x8 = 0;
  if (scope.mb_width < 160 && preset != 0) c.CheckDeltaMv = 0;
  if (preset > 2) c.OptFastPskip2Screen = 0;
  c.SkipConditionBaseQP = 0;
  if (preset > 3) c.OptPskip2Screen = 10;
  if (preset > 4) c.MeMethod = 3;
  if (preset > 5) c.RefMaskP16x16 = 10;
  if (preset > 6) c.CrossSearchRange16x16 = 56;
}

int32_t important_area_switch(const oriel_param &param) {
  if (!tune_derives_important_area(param) || param.qpmin_flat == 0 || param.qpmin_cplx == 0) return 0;
  const bool within = param.qpmin_flat >= param.qpmin && param.qpmin_cplx >= param.qpmin &&
                      param.qpmax >= param.qpmin_flat && param.qpmax >= param.qpmin_cplx;
  return within ? 1 : 0;
}

bool tune_derives_important_area(const oriel_param &param) {
  if (param.fine_tune == 1) return false;
  const Tune &tune = tune_of(param);
  return tune_screen_retunes(param) || (tune.record && record_lookahead_preset(param));
}

const char *tune_floors_rule() {
  static const std::string rule = std::string(tune_screen_retune_rule()) + ", " + tune_marked(&Tune::record) +
                                  " below preset " + std::to_string(kRecordLastLookaheadPreset + 1) +
                                  ", not fine-tune 1";
  return rule.c_str();
}

void tune_record_tools(oriel_param &param) {
  EncToolConfig &c = *param.cfg;
  const int32_t preset = param.preset;

  c.RowRcOff = 1;
  c.P16x16FastRefMask = 0;
  c.RcAvgQpClamp = 0;
  c.RcRowSync = 0;
  if (param.rc_method == ORIEL_RC_CRF)
    set_all(c, {&C::LHCostScaleQPTh, &C::LHCostScaleCostTh1, &C::LHCostScaleCostTh2}, 0);
  c.FastIntraCheck = 1;

  if (!record_lookahead_preset(param)) {
    c.RowDelay = 8;
    set_all(c,
            {&C::Trellis, &C::MeEarlyStop, &C::EnableLookaheadCross, &C::TrellisSkipZeroBlock, &C::OptIntraTrellis,
             &C::OptTrellisQuant, &C::MvRangeLimit512},
            1);
    c.LHMvRange = 75;
    c.LHMvStep = 2;
    single_ref_fast_p_tools(c);
  } else {
    c.RowDelay = 2;
    c.LHLength = 18;
    c.LHDelay = 4;
    c.LHThreads = 4;
    c.LHOutput = 4;
    c.MbtreeLength = 11;
  }

  if (preset >= 12) {
    set_all(c,
            {&C::Trellis, &C::MeEarlyStop, &C::EnableLookaheadCross, &C::RowRcOff, &C::FastIntraCheck,
             &C::OptPskip2Screen, &C::OptFastPskip2Screen, &C::Cabac, &C::Deblock, &C::Transform8x8,
             &C::IntraRdoShortcut, &C::Me16x16Shortcut},
            0);
    c.RowDelay = 2;
    c.HpelPlaneMode = param.sub_layer == 0 ? 2 : 0;
    c.DecimateThresh = 6;
    c.NoFme = 2;
    set_all(c,
            {&C::BgdSkipScale, &C::BgdSkipCheck, &C::LHSkipSearch, &C::PskipRdCheck, &C::LHFastCost,
             &C::Rdo8x8Shortcut, &C::FastIntra4x4, &C::EarlyIntraSkip},
            1);
    c.OptMeRange = 3;
    c.HighResMode = param.width >= 1920 ? 1 : 0;
    c.FastPath8x8 = (c.SkipP8x8Mad > 0 ? 1 : 0) & (c.CloseIntra4x4 == 2 ? 1 : 0) & c.NoBitsRdo & c.SimpleRdo & c.Ref;
  }
}

void tune_screen_refine(oriel_param &param, const ValidationScope &scope) {
  apply_zerolatency_tools(preset_column(param), param);
  if (param.fine_tune == 1) {
    camera_without_trellis(param, scope);
  } else {
    screen_with_extras(param, scope);
    screen_decisions_of_preset_8(param);
  }
  revalidate_params(scope);
  lambda_tables_init(param);
}

namespace {

// The camera tools, or under constant QP the screen tools.
void apply_zerolatency(oriel_param &param, const ValidationScope &scope) {
  apply_zerolatency_tools(preset_column(param), param);
  if (param.rc_method != ORIEL_RC_CQP)
    tune_tools_camera(param, scope);
  else
    tune_tools_screen(param, scope);
  lambda_tables_init(param);
}

void apply_camera(oriel_param &param, const ValidationScope &scope) {
  apply_zerolatency_tools(preset_column(param), param);
  tune_tools_camera(param, scope);
  lambda_tables_init(param);
}

void apply_screen(oriel_param &param, const ValidationScope &scope) {
  if (tune_screen_retunes(param)) {
    tune_screen_refine(param, scope);
  } else {
    apply_zerolatency_tools(preset_column(param), param);
    tune_tools_screen(param, scope);
    screen_decisions_of_preset_8(param);
    lambda_tables_init(param);
  }
}

void apply_record(oriel_param &param, const ValidationScope &scope) {
  apply_zerolatency_tools(preset_column(param), param);
  if (!record_lookahead_preset(param)) {
    tune_tools_camera(param, scope);
  } else if (param.fine_tune == 1) {
    camera_without_trellis(param, scope);
  } else {
    screen_with_extras(param, scope);
  }
  tune_record_tools(param);
  lambda_tables_init(param);
}

const Tune *tune_find(const char *name) {
  for (const Tune &tune : kTunes)
    if (std::strcmp(name, tune.name) == 0) return &tune;
  return nullptr;
}

}  // namespace

//                             name           apply              camera screen record
const Tune kTunes[kTuneCount] = {{"zerolatency", apply_zerolatency, true, false, false},
                                 {"meetingCamera", apply_camera, true, false, false},
                                 {"meetingScreen", apply_screen, false, true, false},
                                 {"meetingRecord", apply_record, false, false, true},
                                 {"default", nullptr, false, false, false}};

const Tune &tune_of(const oriel_param &param) {
  const Tune *tune = tune_find(param.tune);
  return tune ? *tune : kTunes[kTuneCount - 1];
}

bool tune_known(const char *name) { return tune_find(name) != nullptr; }

const char *tune_names() {
  static const std::string names = [] {
    std::string text = kTunes[0].name;
    for (int i = 1; i < kTuneCount; i++) text += std::string(i + 1 < kTuneCount ? ", " : " and ") + kTunes[i].name;
    return text;
  }();
  return names.c_str();
}

bool tune_screen_fine_tune(const oriel_param &param) { return tune_of(param).screen && param.fine_tune == 1; }

bool tune_screen_retunes(const oriel_param &param) {
  return tune_of(param).screen && param.rc_method != ORIEL_RC_CQP;
}

const char *tune_screen_retune_rule() {
  static const std::string rule = tune_marked(&Tune::screen) + " outside constant QP";
  return rule.c_str();
}

int32_t preset_in_effect(const oriel_param &param) {
  if (param.preset <= 10) return param.preset;
  // Only the recording tune tests 12 and up.
  return tune_of(param).record && param.preset >= 12 ? 12 : 10;
}

void apply_tune(oriel_param &param, const ValidationScope &scope) {
  // From the bounds as given, before the screen tune's revalidation clamps them.
  const int32_t important_area = important_area_switch(param);
  if (const auto apply = tune_of(param).apply) apply(param, scope);
  param.importarea_on = important_area;
}

}  // namespace oriel_ns

extern "C" const char *oriel_tune_name(int32_t index) {
  return index >= 0 && index < oriel_ns::kTuneCount ? oriel_ns::kTunes[index].name : nullptr;
}
