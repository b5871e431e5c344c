#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "oracle/oracle.h"
#include "pipeline_support.h"
#include "tool_config.h"
#include "tune.h"

namespace pipeline {

namespace {

struct StreamCase {
  const char *what;
  const char *tune;
  int preset, frame_threads, width, height, frames;
  void (*adjust)(oriel_param *);
};

void constant_qp(oriel_param *p, int qp) {
  p->rc_method = ORIEL_RC_CQP;
  p->qp = qp;
}

// CABAC (every tune but the fastest record preset) and CAVLC, one and several
// frame threads, pictures with partial macroblocks and one macroblock row;
// the loop filter at its offset extremes and at QPs that change between frames.
const StreamCase kStreamCases[] = {
    {"zerolatency, CABAC", "zerolatency", 5, 1, 64, 48, 10, nullptr},
    {"camera, partial macroblocks", "meetingCamera", 9, 1, 72, 40, 8, nullptr},
    {"screen", "meetingScreen", 3, 1, 48, 32, 6, nullptr},
    {"record preset 12, CAVLC", "meetingRecord", 12, 1, 64, 48, 8, nullptr},
    {"record preset 13 (the preset 12 tools), I and P pictures", "meetingRecord", 13, 1, 40, 24, 4,
     [](oriel_param *p) { p->keyint = 2; }},
    {"record preset 12, CAVLC, partial macroblocks, I and P pictures, two threads", "meetingRecord", 12, 2, 72, 40, 8,
     [](oriel_param *p) { p->keyint = 3; }},
    {"record with lookahead, one thread", "meetingRecord", 5, 1, 64, 48, 12, nullptr},
    {"record, four frame threads", "meetingRecord", 10, 4, 64, 64, 12, nullptr},
    {"record, four threads and the lookahead pool", "meetingRecord", 5, 4, 48, 48, 12, nullptr},
    {"record, one macroblock row, two threads", "meetingRecord", 10, 2, 64, 16, 6, nullptr},
    {"QP 36, strongest filter, four threads, partial macroblocks", "meetingRecord", 10, 4, 88, 56, 8,
     [](oriel_param *p) {
       constant_qp(p, 36);
       p->cfg->DeblockAlpha = p->cfg->DeblockBeta = 6;
     }},
    {"QP 51, weakest filter", "zerolatency", 5, 1, 40, 24, 4,
     [](oriel_param *p) {
       constant_qp(p, 51);
       p->cfg->DeblockAlpha = p->cfg->DeblockBeta = -6;
     }},
    {"QP 8 with the 8x8 transform off", "meetingCamera", 5, 1, 48, 48, 3,
     [](oriel_param *p) {
       constant_qp(p, 8);
       p->cfg->Transform8x8 = 0;
     }},
    {"filter offsets and CABAC table beyond their ranges, I and P pictures", "zerolatency", 5, 1, 48, 32, 4,
     [](oriel_param *p) {
       constant_qp(p, 34);
       p->keyint = 2;
       p->cfg->DeblockAlpha = 10;
       p->cfg->DeblockBeta = -9;
       p->cfg->CabacInitIdc = 3;
     }},
    {"rate factor and VBV fill given as nan", "meetingCamera", 5, 1, 48, 32, 3,
     [](oriel_param *p) {
       oriel_param_parse(p, "crf", "nan");
       oriel_param_parse(p, "vbv-init", "nan");
       p->vbv_maxrate = p->vbv_bufsize = 500;
     }},
    {"a reference count of 0 under two layers, untuned (open uses 1)", "default", 5, 1, 48, 32, 6,
     [](oriel_param *p) {
       constant_qp(p, 20);
       p->cfg->Ref = 0;
       p->sub_layer = 1;
     }},
    {"QP alternating with I and P pictures, two threads", "meetingRecord", 10, 2, 72, 40, 10,
     [](oriel_param *p) {
       constant_qp(p, 30);
       p->keyint = 3;
     }},
};

TEST(PipelineStream, DecodesToTheReconstruction) {
  for (const StreamCase &c : kStreamCases) {
    Settings s;
    s.tune = c.tune;
    s.preset = c.preset;
    s.frame_threads = c.frame_threads;
    s.width = c.width;
    s.height = c.height;
    s.frames = c.frames;
    s.adjust = c.adjust;
    expect_decodes_to_recon(s, c.what);
  }
}

// The smallest pictures open takes, two samples wide or high: the lowres
// copy of one sample, its borders, the lowres search and the analysis read
// only inside their planes (the AddressSanitizer build checks), with the
// caller's planes read in place and copied with the lookahead window, its
// pool and the macroblock tree.
TEST(PipelineStream, TinyPicturesStayInsideTheirPlanes) {
  struct Size {
    int width, height;
  };
  for (const Size size : {Size{2, 2}, Size{16, 2}, Size{2, 32}, Size{18, 6}}) {
    for (const char *tune : {"zerolatency", "meetingRecord"}) {
      Settings s;
      s.tune = tune;
      s.width = size.width;
      s.height = size.height;
      s.frames = 5;
      s.adjust = [](oriel_param *p) { oriel_param_parse(p, "mbtree", "1"); };
      expect_decodes_to_recon(s, std::string(tune) + " " + std::to_string(size.width) + "x" +
                                     std::to_string(size.height));
    }
  }
}

TEST(PipelineStream, RepeatedHeadersAndKeyFrames) {
  Settings s;
  s.frames = 9;
  s.adjust = [](oriel_param *p) {
    p->repeat_headers = 1;
    p->keyint = 4;
  };
  const Result r = encode(s);
  ASSERT_TRUE(r.opened);
  const oracle::Decoded d = oracle::decode_annexb(r.stream.data(), r.stream.size());
  EXPECT_TRUE(d.clean()) << d.report();
  EXPECT_EQ(oracle::compare(d.pictures, oracle::parse_recon_dump(r.recon, s.width, s.height)), "");
  EXPECT_EQ(r.slice_types.front(), ORIEL_SLICE_I);
}

// Time stamps anywhere in the 64-bit range: gaps across it, repairs at its top.
TEST(PipelineStream, TimeStampsAcrossTheWholeRange) {
  for (int vfr : {0, 1}) {
    Settings s;
    s.pts = {0, 40, INT64_MAX - 1, INT64_MAX, 5, INT64_MIN};
    s.frames = int(s.pts.size());
    s.adjust = [vfr](oriel_param *p) {
      p->vfr = vfr;
      p->timebase_num = 1;
      p->timebase_den = 1000;
    };
    const Result r = encode(s);
    ASSERT_TRUE(r.opened);
    const std::vector<int64_t> expected = {0, 40, INT64_MAX - 1, INT64_MAX, INT64_MAX, INT64_MAX};
    EXPECT_EQ(r.output_pts, expected) << "vfr " << vfr;
    const oracle::Decoded d = oracle::decode_annexb(r.stream.data(), r.stream.size());
    EXPECT_TRUE(d.clean()) << d.report();
    EXPECT_EQ(oracle::compare(d.pictures, oracle::parse_recon_dump(r.recon, s.width, s.height)), "");
  }
}

// Frame rates and time bases at the extremes of their 32-bit terms, with
// the buffer figures of average bitrate under VBV derived from them.
TEST(PipelineStream, ExtremeFrameRatesAndTimeBases) {
  struct Case {
    const char *what;
    int32_t fps_num, fps_den, vfr, timebase_num, timebase_den;
  };
  const Case cases[] = {
      {"one frame in 68 years", 1, INT32_MAX, 0, 0, 0},
      {"2^31 frames a second", INT32_MAX, 1, 0, 0, 0},
      {"variable rate, the finest time base", 30, 1, 1, 1, INT32_MAX},
      {"variable rate, the coarsest time base", 30, 1, 1, INT32_MAX, 1},
  };
  for (const Case &c : cases) {
    Settings s;
    s.frames = 4;
    s.adjust = [&c](oriel_param *p) {
      p->fps_num = c.fps_num;
      p->fps_den = c.fps_den;
      p->vfr = c.vfr;
      p->timebase_num = c.timebase_num;
      p->timebase_den = c.timebase_den;
      p->vbv_maxrate = p->vbv_bufsize = 300;
    };
    expect_decodes_to_recon(s, c.what);
  }
}

TEST(PipelineStream, SameSettingsGiveIdenticalBytes) {
  for (int threads : {1, 4}) {
    Settings s;
    s.tune = "meetingRecord";
    s.frame_threads = threads;
    s.frames = 10;
    s.dump_recon = false;
    const Result a = encode(s), b = encode(s);
    ASSERT_FALSE(a.stream.empty());
    EXPECT_EQ(a.stream, b.stream) << threads << " frame threads";
  }
}

// Untuned, a reference count beyond its range is clamped with a warning
// naming the count the stream codes: the lists hold no more pictures than
// the SPS declares, which without layers is the preset's count. That count
// codes the stream asked for, one fewer another.
TEST(PipelineStream, AReferenceCountOutOfRangeIsNamedAsCoded) {
  const struct {
    int preset;
    const char *warning;
    int coded;
  } cases[] = {
      {0, "ref 99 is out of range (1 to 16): 4 is used\n", 4},
      {8, "ref 99 is out of range (1 to 16): 3 is used\n", 3},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("preset " + std::to_string(c.preset));
    std::string warnings;
    auto stream_with = [&c](int ref, std::string *log) {
      Settings s;
      s.tune = "default";
      s.preset = c.preset;
      s.width = 96;
      s.height = 64;
      s.frames = 12;
      s.dump_recon = false;
      s.adjust = [ref, log](oriel_param *p) {
        oriel_param_parse(p, "ref", std::to_string(ref).c_str());
        if (!log) return;
        p->log_level = ORIEL_LOG_WARNING;
        p->log_user = log;
        p->log_callback = [](void *user, int32_t level, const char *format, va_list args) {
          char line[256];
          std::vsnprintf(line, sizeof line, format, args);
          if (level == ORIEL_LOG_WARNING) *static_cast<std::string *>(user) += line;
        };
      };
      return encode(s).stream;
    };
    const std::vector<uint8_t> asked = stream_with(99, &warnings);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(warnings, c.warning);
    EXPECT_EQ(stream_with(c.coded, nullptr), asked);
    EXPECT_NE(stream_with(c.coded - 1, nullptr), asked);
  }
}

TEST(PipelineStream, EveryPresetAndTuneEncodes) {
  for (const oriel_ns::Tune &tune : oriel_ns::kTunes) {
    if (!tune.apply) continue;  // the tunes only
    for (int preset = 0; preset <= 10; preset++) {
      Settings s;
      s.tune = tune.name;
      s.preset = preset;
      s.frames = 3;
      s.width = 32;
      s.height = 32;
      expect_decodes_to_recon(s, std::string(tune.name) + " preset " + std::to_string(preset));
    }
  }
}

}  // namespace

}  // namespace pipeline
