// The zerolatency tool table: the tool values every tune starts from, one
// column per speed preset.
#include <algorithm>
#include <array>
#include <vector>

#include "tool_config.h"
#include "tool_groups.h"
#include "tune.h"

namespace oriel_ns {

namespace {

using C = EncToolConfig;

// Builds the preset table once, on the first call, as a function-local static, and hands every
// later call the same rows. Each row names one or more fields of EncToolConfig and one value per
// preset column 0 to 10, and all fields on a row take the same value. For example, column 7 gives
// Ref 3, DecimateThresh 4 and SkipP8x8Mad 8, while column 10 gives SkipP8x8Mad 100.
const std::vector<ToolRow> &zerolatency_rows() {
  // A new row needs eleven values: apply_zerolatency_tools clamps the column to 0..10 and indexes
  // the row with it. A field listed on two rows would take the value of whichever row
  // apply_tool_rows applies last.
  static const std::vector<ToolRow> rows = {
      {{&C::Ref}, {16, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3}},
      {{&C::MeMethod}, {2, 1, 1, 1, 1, 3, 3, 3, 3, 3, 3}},
      {{&C::EarlyTerminate, &C::FastPskip, &C::RefMask, &C::SkipLookaheadFrac, &C::FastQpel, &C::LookaheadCostSAD,
        &C::IntraChromaP16x16Sad, &C::SkipPIntra4x4, &C::CrossSkip, &C::EnableSadx8, &C::EnableSadx16, &C::SimpleMV,
        &C::CheckDeltaMv, &C::SkipP8x8ByLookahead, &C::EnableLookaheadCross, &C::EnableCrossStep2,
        &C::CrossSkip16x16, &C::CrossSkip8x8, &C::HBQpAdjust},
       {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {{&C::FastPskip2, &C::ChromaMe, &C::OptRefMaskScreen, &C::OptRefMaskScreen2}, {0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {{&C::DecimateThresh}, {4, 4, 4, 6, 6, 6, 6, 4, 4, 4, 4}},
      {{&C::SkipHpelThresh}, {0, 20, 25, 25, 25, 25, 104, 104, 104, 0, 0}},
      {{&C::RefMaskP16x16}, {0, 0, 10, 10, 10, 10, 10, 10, 10, 10, 10}},
      {{&C::SkipSub8x8, &C::Sub8x8Thr, &C::SkipIntraInterFrames, &C::SkipCross16x8Thres, &C::SkipCross8x8range,
        &C::Sub8x8ThrScreen, &C::SkipConditionBaseQP, &C::HalfpelThreshScreen, &C::LHCrossSkip,
        &C::CrossSkipLocalNon16x16, &C::SkipIntra8x8},
       {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1}},
      {{&C::LHCostScaleQPTh}, {0, 0, 40, 40, 40, 40, 40, 40, 40, 40, 40}},
      {{&C::LHCostScaleCostTh1}, {0, 0, 320, 320, 320, 320, 320, 320, 320, 320, 320}},
      {{&C::LHCostScaleCostTh2}, {0, 0, 720, 720, 720, 720, 720, 720, 720, 720, 720}},
      {{&C::SingleP8x8Ref}, {0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2}},
      {{&C::SkipPIntra8x8Th}, {0, 0, 0, 0, 2000, 3000, 3000, 3000, 3000, 3000, 3000}},
      {{&C::SkipPIntra8x8Scale}, {0, 0, 0, 0, 40, 100, 100, 80, 80, 80, 80}},
      {{&C::FastLookaheadIntra, &C::P16x16FastFMERef, &C::P16x16FastRefMask, &C::PrecFastRdo, &C::SkipcsByIntra2,
        &C::Skip8x8ThresSkipnum, &C::LittleBlockSkiphme, &C::SkipP8x8ByIntranum, &C::SkipI8x8By16x16,
        &C::OptIntraTrellis, &C::SkipSub8x8CostScale, &C::SkipTrans8x8Screen, &C::OptTrellisQuant, &C::SkipP8x8RDO},
       {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1}},
      {{&C::LookaheadMeMethod}, {1, 1, 1, 1, 1, 1, 3, 3, 3, 3, 3}},
      {{&C::SADQpel, &C::Intra8x8SAD, &C::ChromaWeight, &C::SkipcsByIntra3, &C::CrossSkip8x8_2, &C::SkipP16x8Thr,
        &C::CrossSkipLH, &C::CrossSkipLocalAll, &C::CheckSkipMe2, &C::FastTrellisMad2, &C::OptMeRange},
       {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1}},
      {{&C::QpelRound}, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}},
      {{&C::SkipQpelCorner, &C::SkipIntraInterScreen2, &C::SkipCross8x16Range, &C::ChromaMeSAD,
        &C::HalfpelThreshScreen2, &C::ScaleBcost, &C::CheckSkiphme, &C::CheckMvxMvy, &C::FracSkip168,
        &C::TrellisSkipZeroBlock, &C::DoDiaFlag, &C::SkipIntra8x8_2},
       {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1}},
      {{&C::CloseIntra4x4}, {0, 0, 0, 0, 0, 0, 1, 2, 2, 2, 2}},
      {{&C::SkipP8x8Mad}, {0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 100}},
      {{&C::FastPskip3, &C::Close8x16, &C::EnableTwoRef, &C::Close8x8Fme, &C::Direct8x8RDO},
       {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1}},
      {{&C::EnableTwoRef2, &C::SimpleRdo, &C::RdoNoCoeffBits, &C::NoBitsRdo, &C::NoFme, &C::LHInterlaced},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}},
      {{&C::AdaptiveRDO}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 30, 30}},
      {{&C::BgdSkipThr}, {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 8}},
      {{&C::FastLHIntraMode}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {{&C::DeciSkipQpThres}, {0, 0, 0, 0, 0, 0, 0, 30, 30, 30, 30}},
      {{&C::ChromaWeightQpThres}, {0, 0, 0, 0, 0, 0, 0, 34, 34, 34, 34}},
      {{&C::CrossSearchRange16x16}, {0, 75, 56, 56, 56, 56, 56, 32, 32, 32, 32}},
      {{&C::DeltaMvForSetRange}, {0, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}},
      {{&C::Mad8x8SkipThres}, {0, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}},
      {{&C::CheckSub8x8Range}, {0, 96, 96, 96, 96, 96, 96, 96, 96, 96, 96}},
      {{&C::CrossSub8x8Offset}, {0, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2}},
      {{&C::SkipCrossSub8x8Thres}, {0, 0, 0, 5, 5, 5, 5, 5, 5, 5, 5}},
      {{&C::SkipCrossSub8x8Thres2}, {0, 0, 0, 2000, 2000, 2000, 2000, 2000, 2000, 2000, 2000}},
      {{&C::Skip8x8MadThres}, {0, 0, 20, 20, 20, 25, 33, 33, 33, 33, 33}},
      {{&C::Skip8x8MadThresHori}, {0, 0, 11, 11, 11, 11, 11, 11, 11, 11, 11}},
      {{&C::SkipCross8x16Thres}, {0, 0, 8, 8, 8, 8, 30, 30, 30, 30, 30}},
      {{&C::SkipCross8x16Thres2}, {0, 0, 20, 20, 20, 20, 20, 20, 20, 20, 20}},
      {{&C::SkipCross16x16Th1}, {0, 0, 200, 200, 200, 200, 200, 200, 200, 200, 200}},
      {{&C::SkipCross16x16Th2}, {0, 0, 600, 600, 600, 600, 600, 600, 600, 600, 600}},
      {{&C::SkipCross8x8Thres}, {0, 0, 0, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000}},
      {{&C::OptPskip2Screen}, {0, 3, 10, 10, 60, 60, 120, 120, 120, 120, 120}},
      {{&C::OptRefMaskScreen3}, {0, 0, 0, 0, 0, 30, 30, 30, 30, 30, 30}},
      {{&C::OptRefMaskScreen4}, {0, 0, 0, 0, 0, 0, 45, 45, 45, 45, 45}},
      {{&C::OptRefMaskThresh}, {0, 0, 1000, 1000, 1000, 1000, 2000, 2000, 2000, 2000, 2000}},
      {{&C::Skip8x8MeanMad1}, {0, 0, 4, 4, 4, 4, 4, 4, 4, 4, 4}},
      {{&C::Skip8x8MeanMad2}, {0, 0, 5, 5, 5, 5, 5, 5, 5, 5, 5}},
      {{&C::CrossSkip16x16ByMv}, {0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8}},
      {{&C::CrossSkip16x16Thres}, {0, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10}},
      {{&C::CrossSkip16x16Thres2}, {0, 0, 0, 0, 30, 30, 30, 30, 30, 30, 30}},
      {{&C::OptFastPskip2Screen}, {0, 0, 0, 2, 2, 2, 25, 25, 25, 25, 25}},
      {{&C::CrossDeltaMV}, {0, 0, 0, 16, 16, 16, 16, 16, 16, 16, 16}},
      {{&C::SkipSub8x8MadThres}, {0, 0, 0, 15, 15, 15, 15, 15, 15, 15, 15}},
      {{&C::CrossDeltaMv16x8}, {0, 0, 0, 40, 40, 40, 80, 80, 80, 80, 80}},
      {{&C::Sub8x8Thr2}, {0, 0, 0, 800, 4000, 4000, 4000, 4000, 4000, 4000, 4000}},
      {{&C::Skip8x8Thres}, {0, 0, 0, 0, 4, 4, 4, 4, 4, 4, 4}},
      {{&C::Skip8x8ThresMad}, {0, 0, 0, 0, 10, 10, 10, 10, 10, 10, 10}},
      {{&C::Skip8x8ThresCost}, {0, 0, 0, 0, 1000, 1000, 1000, 1000, 1000, 1000, 1000}},
      {{&C::LittleCostScale}, {0, 0, 0, 1, 2, 2, 3, 3, 3, 3, 3}},
      {{&C::CrossLowresDeltaMV}, {0, 0, 0, 0, 16, 16, 16, 16, 16, 16, 16}},
      {{&C::DeltaCostThr}, {0, 0, 0, 0, 100, 100, 100, 100, 100, 100, 100}},
      {{&C::DoDiaFlag2}, {0, 0, 0, 0, 4000, 4000, 4000, 4000, 4000, 4000, 4000}},
      {{&C::SkipIntra4x4Screen}, {0, 0, 0, 0, 50, 50, 50, 50, 50, 50, 50}},
      {{&C::SkipP8x8Offset}, {0, 3, 3, 3, 3, 1, 1, 1, 1, 1, 1}},
      {{&C::CheckLatestMe}, {0, 0, 0, 0, 0, 1, 1, 10, 10, 10, 10}},
      {{&C::CheckLatestMe2}, {0, 0, 0, 0, 0, 100, 100, 300, 300, 300, 300}},
      {{&C::CheckSkipMe, &C::SkipIntra8x8_3, &C::SkipTrans8x8, &C::SkipIntraScreen}, {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1}},
      {{&C::OptThresh8x4Screen}, {0, 0, 0, 0, 0, 7, 7, 7, 7, 7, 7}},
      {{&C::OptThresh8x4SccMad}, {0, 0, 0, 0, 0, 15, 15, 15, 15, 15, 15}},
      {{&C::SkipIntraScreen2}, {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}},
      {{&C::CrossSkip16x8}, {0, 0, 0, 0, 0, 2500, 2500, 2500, 2500, 2500, 2500}},
      {{&C::OptSub8x8Thresh}, {0, 5, 5, 5, 5, 4, 4, 4, 4, 4, 4}},
      {{&C::SkipRdo8x8}, {0, 0, 0, 0, 0, 200, 200, 200, 200, 200, 200}},
      {{&C::Skip8x8ThresCost2}, {0, 0, 0, 0, 0, 0, 1800, 1800, 1800, 1800, 1800}},
      {{&C::SkipSub8x8ThresCost}, {0, 0, 0, 0, 0, 0, 3000, 3000, 3000, 3000, 3000}},
      {{&C::Skiphme16x16Scale}, {0, 0, 0, 0, 0, 0, 3, 3, 3, 3, 3}},
      {{&C::SkipCross8x8Thres2}, {0, 0, 0, 0, 0, 0, 250, 250, 250, 250, 250}},
      {{&C::OptTMVP}, {0, 0, 0, 0, 0, 0, 50, 50, 50, 50, 50}},
      {{&C::SaveLHMvCand}, {0, 0, 0, 0, 0, 0, 2, 1, 1, 1, 1}},
      {{&C::OptRefMask16x16}, {0, 0, 0, 0, 0, 0, 256, 256, 256, 256, 256}},
      {{&C::Skip8x8ThresCost3}, {0, 0, 0, 0, 0, 0, 0, 2400, 2400, 2400, 2400}},
      {{&C::FastI16x16Screen, &C::FastI8x8Screen}, {0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8}},
      {{&C::FastTrellis}, {0, 0, 0, 0, 0, 0, 0, 5000, 5000, 5000, 5000}},
      {{&C::FastTrellisMad}, {0, 0, 0, 0, 0, 0, 0, 40, 40, 40, 40}},
      {{&C::OptLHMeRange}, {0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 2}},
  };
  // The vector lives until the program ends, so the reference stays valid for callers.
  return rows;
}

// The one float field of the table.
constexpr std::array<float, 11> kSkipPIntra8x8Th2 = {0, 0, 0, 0, 0, 0, 1.4f, 1.4f, 1.4f, 1.4f, 1.4f};

}  // namespace

// Every tune's apply runs this before its own tools, so those tools only edit values over the
// preset column. tune_screen_refine also runs it again at reconfiguration, which puts the fields
// it writes back to the preset's values before the screen or camera tools run again. Fields
// outside the table and outside the reset list below keep what the earlier tune run left.
void apply_zerolatency_tools(int32_t p, oriel_param &param) {
  // Presets above 10, such as 11 and the recording tune's 12, read column 10, and negative presets
  // read column 0. Without this clamp, p = 11 would read past the end of kSkipPIntra8x8Th2 and of
  // every row.
  p = std::clamp(p, 0, 10);
  // The tool block sits behind a pointer, so the tool changes are seen by every holder of
  // param.cfg.
  EncToolConfig &cfg = *param.cfg;
  // Writes column p of each row into its fields, as listed by zerolatency_rows.
  apply_tool_rows(zerolatency_rows(), p, cfg);
  // The float threshold is set on its own: 1.4 from preset 6 up, otherwise 0. tune_tools_screen
  // replaces it with 1.0 above preset 2.
  cfg.SkipPIntra8x8Th2 = kSkipPIntra8x8Th2[p];
  // These fields have no table row, and the tune tools switch them on: for example, the screen
  // tools set SkipShift to 7 and RcAvgQpClamp to 1, and the camera tools set SvcPatternIndex to 2
  // or 3. Clearing them here makes each apply start them at 0, so a value set by an earlier run
  // does not carry over when the tools run again.
  set_all(cfg,
          {&C::RefSkip, &C::AdaptQCompress, &C::HB, &C::SvcPatternIndex, &C::SkipTrans8x8Fast, &C::MvCandExtra,
           &C::Skip16x16ByLH, &C::NoSkipPromotion, &C::HighQpDecimate, &C::SpareSwitch, &C::SkipShift,
           &C::RcAvgQpClamp, &C::RcSceneBoost, &C::RcSceneDetect, &C::ScreenStaticMode, &C::RcStartupBoost},
          0);
}

}  // namespace oriel_ns
