/*
 * Checks what oriel_param_default writes into a parameter record and into the tool configuration
 * block that the record's cfg points to. Each fixture allocates a record with oriel_param_alloc
 * and frees it on teardown. The tables convert every field to double, so one table can mix
 * integer, float and double fields. The tests pin three kinds of fields: those the defaults set,
 * those they clear, and those they leave as the allocator or caller had them, so a second call
 * keeps the caller's untouched values. The allocation test requires 64-byte alignment for both
 * blocks and an all-zero tool block.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "oriel.h"
#include "tool_config.h"

using oriel_ns::EncToolConfig;

namespace {

struct ParamFixture : ::testing::Test {
  oriel_param *param = oriel_param_alloc();
  // Bound once at construction to the block the record points to; RecordFields later checks that
  // the defaults keep that same block.
  EncToolConfig &cfg = *param->cfg;
  ~ParamFixture() override { oriel_param_free(param); }
};

using Defaults = ParamFixture;

TEST_F(Defaults, RecordFields) {
  // Filling tune with 'x' leaves no terminator, so the EXPECT_STREQ below passes only if the
  // defaults write a whole terminated string.
  std::memset(param->tune, 'x', sizeof param->tune);  // garbage the defaults must replace
  // A nonzero width shows that the defaults overwrite a value the caller set, here back to 0.
  param->width = 640;
  oriel_param_default(param);
  const oriel_param &p = *param;
  struct Case {
    const char *name;
    double actual, expected;
  };
  // Float fields are widened to double before the comparison, and 1.4f widened is not exactly 1.4,
  // so float expectations such as ipratio are written with the f suffix to match.
  const Case cases[] = {
      {"width", double(p.width), 0},          {"height", double(p.height), 0},
      {"chroma_format", double(p.chroma_format), 1}, {"fps_num", double(p.fps_num), 0},
      {"fps_den", double(p.fps_den), 1},      {"timebase_num", double(p.timebase_num), 0},
      {"timebase_den", double(p.timebase_den), 0}, {"preset", double(p.preset), 0},
      {"keyint", double(p.keyint), 1073741824}, {"keyint_min", double(p.keyint_min), 0},
      {"qp", double(p.qp), -1},               {"qpmin", double(p.qpmin), 0},
      {"qpmax", double(p.qpmax), 69},         {"qpmin_i", double(p.qpmin_i), 0},
      {"qpmax_i", double(p.qpmax_i), 69},     {"qpmin_flat", double(p.qpmin_flat), 0},
      {"rc_method", double(p.rc_method), 1},  {"bitrate", double(p.bitrate), 0},
      {"crf", p.crf, -1},  // none given, as qp: CRF 0 is a rate factor
      {"crf_max", p.crf_max, 0},
      {"rate_tolerance", p.rate_tolerance, 1.0}, {"aq_mode", double(p.aq_mode), 1},
      {"aq_strength", p.aq_strength, 1.0},    {"vbv_init", p.vbv_init, 0.9},
      {"ipratio", p.ipratio, 1.4f},           {"vfr", double(p.vfr), 0},
      {"repeat_headers", double(p.repeat_headers), 0}, {"vui", double(p.vui), 0},
      {"colorprim", double(p.colorprim), 2},  {"transfer", double(p.transfer), 2},
      {"colormatrix", double(p.colormatrix), 2}, {"log_level", double(p.log_level), 0},
      {"log_psnr", double(p.log_psnr), 0},    {"sub_layer", double(p.sub_layer), 0},
      {"fine_tune", double(p.fine_tune), -1}, {"frame_threads", double(p.frame_threads), 1},
  };
  for (const Case &c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
  EXPECT_STREQ(p.tune, "zerolatency");
  EXPECT_EQ(p.log_callback, &oriel_log_default);
  EXPECT_EQ(p.log_user, nullptr);
  EXPECT_EQ(p.cfg, &cfg);
}

TEST_F(Defaults, ToolFields) {
  oriel_param_default(param);
  struct Case {
    const char *name;
    double actual, expected;
  };
  const Case cases[] = {
      {"QpStep", double(cfg.QpStep), 4},         {"QCompress", cfg.QCompress, 0.6f},
      {"SyncEncode", double(cfg.SyncEncode), 1}, {"LevelIdc", double(cfg.LevelIdc), -1},
      {"SpsMinRef", double(cfg.SpsMinRef), 1},   {"RcFrameStats", double(cfg.RcFrameStats), 1},
      {"Ref", double(cfg.Ref), 16},              {"Transform8x8", double(cfg.Transform8x8), 1},
      {"MvRange", double(cfg.MvRange), -1},      {"MeRange", double(cfg.MeRange), 24},
      {"MeMethod", double(cfg.MeMethod), 2},     {"Deblock", double(cfg.Deblock), 1},
      {"Asm", double(cfg.Asm), 1},               {"SvcMultiRef", double(cfg.SvcMultiRef), 1},
      {"LambdaQpStep2", double(cfg.LambdaQpStep2), 600}, {"LambdaQpStep", double(cfg.LambdaQpStep), 600},
      {"MbtreeLength", double(cfg.MbtreeLength), 11}, {"LHThreads", double(cfg.LHThreads), -1},
      {"LHOutput", double(cfg.LHOutput), 1},     {"CostScaleNormal", double(cfg.CostScaleNormal), 300},
      {"CostScaleLittle", double(cfg.CostScaleLittle), 256}, {"ForceFineTune", double(cfg.ForceFineTune), -1},
      {"Cabac", double(cfg.Cabac), 1},           {"PriorityClass", double(cfg.PriorityClass), -1},
      {"PoolPriority", double(cfg.PoolPriority), -1}, {"RowDelay", double(cfg.RowDelay), 2},
      {"VideoFormat", double(cfg.VideoFormat), 5},
      // fields the defaults do not set stay as allocated
      {"SkipHpelThresh", double(cfg.SkipHpelThresh), 0},
      {"DeblockAlpha", double(cfg.DeblockAlpha), 0}, {"LambdaTable[51]", double(cfg.LambdaTable[51]), 0},
      {"RcStartupBoost", double(cfg.RcStartupBoost), 0},
  };
  for (const Case &c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
  EXPECT_EQ(cfg.InputYuvFile, nullptr);
  EXPECT_EQ(cfg.BitstreamFile, nullptr);
  EXPECT_EQ(cfg.ReconFile, nullptr);
}

// A second call resets every field it owns, even those the caller changed in between, but leaves
// alone the fields it never sets.
TEST_F(Defaults, SecondCallClearsItsFieldsAndKeepsTheCallersOthers) {
  oriel_param_default(param);
  cfg.DeblockAlpha = 3;    // not touched by the defaults
  cfg.SkipHpelThresh = 9;  // not touched by the defaults
  cfg.Trellis = 2;         // cleared by the defaults
  cfg.HB = 1;              // cleared by the defaults
  cfg.Ref = 5;             // set by the defaults
  cfg.ReconFile = "recon.yuv";
  param->qp = 30;
  oriel_param_default(param);
  EXPECT_EQ(cfg.DeblockAlpha, 3);
  EXPECT_EQ(cfg.SkipHpelThresh, 9);
  EXPECT_EQ(cfg.Trellis, 0);
  EXPECT_EQ(cfg.HB, 0);
  EXPECT_EQ(cfg.Ref, 16);
  EXPECT_EQ(cfg.ReconFile, nullptr);
  EXPECT_EQ(param->qp, -1);
}

// The whole block, sizeof(EncToolConfig) bytes, must read as zero before any defaults run.
TEST(ParamAlloc, ToolBlockIsZeroedAndAligned) {
  oriel_param *param = oriel_param_alloc();
  ASSERT_NE(param->cfg, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(param) % 64, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(param->cfg) % 64, 0u);
  const auto *bytes = reinterpret_cast<const unsigned char *>(param->cfg);
  for (size_t i = 0; i < sizeof(EncToolConfig); i++) ASSERT_EQ(bytes[i], 0) << "byte " << i;
  oriel_param_free(param);
  // Freeing a null record must be accepted.
  oriel_param_free(nullptr);
}

}  // namespace
