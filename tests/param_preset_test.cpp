/*
 * Checks oriel_param_apply_preset against a table of EncToolConfig values, one column per preset 0
 * to 10. kRows gives each leader field's column, and kRowMates lists fields that must equal their
 * leader in every column. expect_column checks a whole column, including the float
 * SkipPIntra8x8Th2 and FastLHIntraMode, which is always 0. The tests also cover HB and RefSkip
 * being cleared, out-of-range presets clamping to the nearest column without changing
 * param->preset, and fields outside the table keeping their values.
 */
#include <gtest/gtest.h>

#include "oriel.h"
#include "tool_config.h"

using oriel_ns::EncToolConfig;

namespace {

using C = EncToolConfig;

// One field of each row of the preset table, with its value per preset.
struct PresetRow {
  // field is a pointer to an int32_t member of EncToolConfig, and values[i] is its value under
  // preset i.
  const char *name;
  int32_t C::*field;
  int32_t values[11];
};

const PresetRow kRows[] = {
    {"Ref", &C::Ref, {16, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3}},
    {"MeMethod", &C::MeMethod, {2, 1, 1, 1, 1, 3, 3, 3, 3, 3, 3}},
    {"EarlyTerminate", &C::EarlyTerminate, {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"FastPskip2", &C::FastPskip2, {0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"DecimateThresh", &C::DecimateThresh, {4, 4, 4, 6, 6, 6, 6, 4, 4, 4, 4}},
    {"SkipHpelThresh", &C::SkipHpelThresh, {0, 20, 25, 25, 25, 25, 104, 104, 104, 0, 0}},
    {"RefMaskP16x16", &C::RefMaskP16x16, {0, 0, 10, 10, 10, 10, 10, 10, 10, 10, 10}},
    {"SkipSub8x8", &C::SkipSub8x8, {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"LHCostScaleQPTh", &C::LHCostScaleQPTh, {0, 0, 40, 40, 40, 40, 40, 40, 40, 40, 40}},
    {"LHCostScaleCostTh1", &C::LHCostScaleCostTh1, {0, 0, 320, 320, 320, 320, 320, 320, 320, 320, 320}},
    {"LHCostScaleCostTh2", &C::LHCostScaleCostTh2, {0, 0, 720, 720, 720, 720, 720, 720, 720, 720, 720}},
    {"SingleP8x8Ref", &C::SingleP8x8Ref, {0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2}},
    {"SkipPIntra8x8Th", &C::SkipPIntra8x8Th, {0, 0, 0, 0, 2000, 3000, 3000, 3000, 3000, 3000, 3000}},
    {"SkipPIntra8x8Scale", &C::SkipPIntra8x8Scale, {0, 0, 0, 0, 40, 100, 100, 80, 80, 80, 80}},
    {"FastLookaheadIntra", &C::FastLookaheadIntra, {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1}},
    {"LookaheadMeMethod", &C::LookaheadMeMethod, {1, 1, 1, 1, 1, 1, 3, 3, 3, 3, 3}},
    {"SADQpel", &C::SADQpel, {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1}},
    {"CloseIntra4x4", &C::CloseIntra4x4, {0, 0, 0, 0, 0, 0, 1, 2, 2, 2, 2}},
    {"SkipP8x8Mad", &C::SkipP8x8Mad, {0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8}},
    {"FastPskip3", &C::FastPskip3, {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1}},
    {"EnableTwoRef2", &C::EnableTwoRef2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}},
    {"AdaptiveRDO", &C::AdaptiveRDO, {0, 0, 0, 0, 0, 0, 0, 0, 0, 30, 30}},
    {"ChromaWeight", &C::ChromaWeight, {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0}},
    {"DeciSkipQpThres", &C::DeciSkipQpThres, {0, 0, 0, 0, 0, 0, 0, 30, 30, 30, 30}},
    {"ChromaWeightQpThres", &C::ChromaWeightQpThres, {0, 0, 0, 0, 0, 0, 0, 34, 34, 34, 0}},
    {"CrossSearchRange16x16", &C::CrossSearchRange16x16, {0, 75, 75, 75, 75, 75, 75, 75, 75, 75, 75}},
    {"DeltaMvForSetRange", &C::DeltaMvForSetRange, {0, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}},
    {"BgdSkipThr", &C::BgdSkipThr, {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}},
};

// Fields that share a row with a field of kRows.
struct RowMate {
  // field must hold the same value as leader under every preset, so its column follows the
  // leader's row in kRows.
  int32_t C::*field;
  int32_t C::*leader;
};
const RowMate kRowMates[] = {
    {&C::FastPskip, &C::EarlyTerminate},        {&C::HBQpAdjust, &C::EarlyTerminate},
    {&C::EnableLookaheadCross, &C::EarlyTerminate}, {&C::CrossSkip, &C::EarlyTerminate},
    {&C::ChromaMe, &C::FastPskip2},             {&C::SkipIntraInterFrames, &C::SkipSub8x8},
    {&C::Sub8x8Thr, &C::SkipSub8x8},            {&C::PrecFastRdo, &C::FastLookaheadIntra},
    {&C::Intra8x8SAD, &C::SADQpel},             {&C::Direct8x8RDO, &C::FastPskip3},
    {&C::EnableTwoRef, &C::FastPskip3},         {&C::LHInterlaced, &C::EnableTwoRef2},
    {&C::NoFme, &C::EnableTwoRef2},
};

// Compared with exact equality: 1.4f in the table and the value the preset writes are the same
// float.
const float kSkipPIntra8x8Th2[11] = {0, 0, 0, 0, 0, 0, 1.4f, 1.4f, 1.4f, 1.4f, 1.4f};

// column and preset differ only for out-of-range presets, where the clamped column is checked
// while the message names the preset given.
void expect_column(const EncToolConfig &cfg, int column, int preset) {
  for (const PresetRow &row : kRows) EXPECT_EQ(cfg.*row.field, row.values[column]) << row.name << ", preset " << preset;
  for (const RowMate &mate : kRowMates) EXPECT_EQ(cfg.*mate.field, cfg.*mate.leader) << "preset " << preset;
  EXPECT_EQ(cfg.SkipPIntra8x8Th2, kSkipPIntra8x8Th2[column]) << "preset " << preset;
  EXPECT_EQ(cfg.FastLHIntraMode, 0);
}

struct Presets : ::testing::Test {
  oriel_param *param = oriel_param_alloc();
  EncToolConfig &cfg = *param->cfg;
  Presets() { oriel_param_default(param); }
  ~Presets() override { oriel_param_free(param); }
};

// The record is not reset between presets, so each column must overwrite every value the previous
// preset left behind; HB and RefSkip are set to 1 first so reading 0 shows the preset clears them.
TEST_F(Presets, EveryPresetSetsItsColumn) {
  for (int p = 0; p <= 10; p++) {
    param->preset = p;
    cfg.HB = 1;
    cfg.RefSkip = 1;
    EXPECT_EQ(oriel_param_apply_preset(param), 0);
    expect_column(cfg, p, p);
    EXPECT_EQ(cfg.HB, 0) << p;
    EXPECT_EQ(cfg.RefSkip, 0) << p;
  }
}

// -3 uses column 0, and 12 and 15 use column 10; param->preset still holds the out-of-range number
// afterwards.
TEST_F(Presets, OutOfRangePresetUsesNearestColumnAndKeepsField) {
  const struct {
    int preset, column;
  } cases[] = {{-3, 0}, {15, 10}, {12, 10}};
  for (const auto &c : cases) {
    param->preset = c.preset;
    oriel_param_apply_preset(param);
    expect_column(cfg, c.column, c.preset);
    EXPECT_EQ(param->preset, c.preset);
  }
}

// MeRange and Trellis are in no row, so preset 7 must leave the values set here in place.
TEST_F(Presets, LeavesFieldsOutsideTheTable) {
  cfg.MeRange = 40;
  cfg.Trellis = 2;
  param->preset = 7;
  oriel_param_apply_preset(param);
  EXPECT_EQ(cfg.MeRange, 40);
  EXPECT_EQ(cfg.Trellis, 2);
}

}  // namespace
