// Speed presets 0 (slowest) to 10 (fastest): tool values per preset.
#include <algorithm>
#include <array>
#include <vector>

#include "oriel.h"
#include "param.h"
#include "tool_config.h"
#include "tool_groups.h"

using namespace oriel_ns;

namespace {

using C = EncToolConfig;

// Each row pairs one or more EncToolConfig members with eleven values, one per preset from 0 to
// 10. apply_tool_rows uses the clamped preset as the column, so every member in a row gets that
// row's value for the preset. For example, preset 7 sets Ref to 3, MeMethod to 3, SkipHpelThresh
// to 104 and DecimateThresh to 4.
const std::vector<ToolRow> &preset_rows() {
  static const std::vector<ToolRow> rows = {
      {{&C::Ref}, {16, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3}},
      {{&C::MeMethod}, {2, 1, 1, 1, 1, 3, 3, 3, 3, 3, 3}},
      {{&C::EarlyTerminate, &C::FastPskip, &C::RefMask, &C::SkipLookaheadFrac, &C::FastQpel,
        &C::LookaheadCostSAD, &C::IntraChromaP16x16Sad, &C::SkipPIntra4x4, &C::CrossSkip,
        &C::EnableSadx8, &C::SimpleMV, &C::CheckDeltaMv, &C::SkipP8x8ByLookahead,
        &C::EnableLookaheadCross, &C::HBQpAdjust},
       {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {{&C::FastPskip2, &C::ChromaMe}, {0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {{&C::DecimateThresh}, {4, 4, 4, 6, 6, 6, 6, 4, 4, 4, 4}},
      {{&C::SkipHpelThresh}, {0, 20, 25, 25, 25, 25, 104, 104, 104, 0, 0}},
      {{&C::RefMaskP16x16}, {0, 0, 10, 10, 10, 10, 10, 10, 10, 10, 10}},
      {{&C::SkipSub8x8, &C::Sub8x8Thr, &C::SkipIntraInterFrames}, {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1}},
      {{&C::LHCostScaleQPTh}, {0, 0, 40, 40, 40, 40, 40, 40, 40, 40, 40}},
      {{&C::LHCostScaleCostTh1}, {0, 0, 320, 320, 320, 320, 320, 320, 320, 320, 320}},
      {{&C::LHCostScaleCostTh2}, {0, 0, 720, 720, 720, 720, 720, 720, 720, 720, 720}},
      {{&C::SingleP8x8Ref}, {0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2}},
      {{&C::SkipPIntra8x8Th}, {0, 0, 0, 0, 2000, 3000, 3000, 3000, 3000, 3000, 3000}},
      {{&C::SkipPIntra8x8Scale}, {0, 0, 0, 0, 40, 100, 100, 80, 80, 80, 80}},
      {{&C::FastLookaheadIntra, &C::P16x16FastFMERef, &C::P16x16FastRefMask, &C::PrecFastRdo},
       {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1}},
      {{&C::LookaheadMeMethod}, {1, 1, 1, 1, 1, 1, 3, 3, 3, 3, 3}},
      {{&C::SADQpel, &C::Intra8x8SAD}, {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1}},
      {{&C::CloseIntra4x4}, {0, 0, 0, 0, 0, 0, 1, 2, 2, 2, 2}},
      {{&C::SkipP8x8Mad}, {0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8}},
      {{&C::FastPskip3, &C::Close8x16, &C::EnableTwoRef, &C::Close8x8Fme, &C::Direct8x8RDO},
       {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1}},
      {{&C::EnableTwoRef2, &C::SimpleRdo, &C::RdoNoCoeffBits, &C::NoBitsRdo, &C::NoFme, &C::LHInterlaced},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}},
      {{&C::AdaptiveRDO}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 30, 30}},
      {{&C::ChromaWeight}, {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0}},
      {{&C::DeciSkipQpThres}, {0, 0, 0, 0, 0, 0, 0, 30, 30, 30, 30}},
      {{&C::ChromaWeightQpThres}, {0, 0, 0, 0, 0, 0, 0, 34, 34, 34, 0}},
      {{&C::CrossSearchRange16x16}, {0, 75, 75, 75, 75, 75, 75, 75, 75, 75, 75}},
      {{&C::DeltaMvForSetRange}, {0, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}},
      {{&C::BgdSkipThr}, {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}},
      {{&C::FastLHIntraMode}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  // The table is a function-local static, built on the first call and then shared by later calls.
  return rows;
}

// The one float field of the table.
constexpr std::array<float, 11> kSkipPIntra8x8Th2 = {0, 0, 0, 0, 0, 0, 1.4f, 1.4f, 1.4f, 1.4f, 1.4f};

}  // namespace

// Requires a record from oriel_param_alloc whose log is already set up, since errors go through
// the record's own log; otherwise it returns -1 without changing anything. The preset values
// overwrite whatever the tool fields held before, including the defaults.
extern "C" int32_t oriel_param_apply_preset(oriel_param *param) {
  if (!record_has_tool_block(param, "oriel_param_apply_preset", true)) return -1;
  // Out-of-range presets are clamped rather than rejected, so 12 acts as 10 and -3 acts as 0.
  const int p = std::clamp(param->preset, 0, 10);
  EncToolConfig &cfg = *param->cfg;
  apply_tool_rows(preset_rows(), p, cfg);
  // Indexed by the same clamped preset as the rows, so SkipPIntra8x8Th2 is 1.4 from preset 6 on
  // and 0 below that.
  cfg.SkipPIntra8x8Th2 = kSkipPIntra8x8Th2[p];
  // RefSkip and HB are cleared after every preset, whatever a row or the caller set. The RefSkip
  // and HB branches of sps_reference_count and sps_fill therefore see 0.
  cfg.RefSkip = 0;
  cfg.HB = 0;
  return 0;
}
