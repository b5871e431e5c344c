#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <string>

#include "oracle/oracle.h"
#include "pipeline_support.h"
#include "tool_config.h"

namespace {

using pipeline::encode;
using pipeline::Settings;

TEST(PipelineFlow, OneThreadOutputsEveryPictureAtOnce) {
  Settings s;
  s.frames = 6;
  const pipeline::Result r = encode(s);
  ASSERT_TRUE(r.opened);
  // All six encode calls return one access unit, so with this Settings no picture is held back.
  EXPECT_EQ(r.returned, std::vector<int32_t>(6, 1));
  EXPECT_EQ(r.output_pts, (std::vector<int64_t>{0, 1, 2, 3, 4, 5}));
}

// Output lags submission by the number of frame threads.
TEST(PipelineFlow, FrameThreadsDelayOutput) {
  Settings s;
  s.tune = "meetingRecord";
  s.preset = 10;
  s.frame_threads = 3;
  s.frames = 6;
  s.dump_recon = false;
  const pipeline::Result r = encode(s);
  ASSERT_TRUE(r.opened);
  // With three frame threads, the first three calls return nothing, and picture 0 comes out at the
  // fourth call. The pts list still holds all six pictures in submission order.
  EXPECT_EQ(r.returned, (std::vector<int32_t>{0, 0, 0, 1, 1, 1}));
  EXPECT_EQ(r.output_pts, (std::vector<int64_t>{0, 1, 2, 3, 4, 5}));
}

struct OpenCase {
  const char *what;
  void (*adjust)(oriel_param *);
  // This is compared as a prefix of the captured text, so the rest of the message may change
  // freely.
  const char *logged;  // start of the error line
};

std::string g_errors;
// Only error-level lines are kept, and each is cut to 511 characters.
void capture(void *, int32_t level, const char *format, va_list args) {
  if (level != ORIEL_LOG_ERROR) return;
  char line[512];
  std::vsnprintf(line, sizeof line, format, args);
  g_errors += line;
}

TEST(PipelineFlow, OpenRefuses) {
  const OpenCase cases[] = {
      {"SSE3 alone", [](oriel_param *p) { p->cpu_flags = 0x20; }, "cpu_detect or cpu_flag from app does not support"},
      {"level not in the table", [](oriel_param *p) { p->cfg->LevelIdc = 14; }, "invalid level_idc: 14"},
      {"zero width", [](oriel_param *p) { p->width = 0; }, "unsupported picture size 0x48"},
      {"negative height", [](oriel_param *p) { p->height = -48; }, "unsupported picture size 64x-48"},
      {"size overflowing 32-bit buffers", [](oriel_param *p) { p->width = p->height = 40000; },
       "unsupported picture size 40000x40000"},
      {"rate-control method beyond the four", [](oriel_param *p) { p->rc_method = 4; },
       "rc 4 is not a rate-control method"},
      {"negative rate-control method", [](oriel_param *p) { p->rc_method = -1; }, "rc -1 is not a rate-control method"},
      {"three sub-layers asked as 3", [](oriel_param *p) { p->sub_layer = 3; }, "sub-layer 3 is not a layering"},
      {"negative sub-layer", [](oriel_param *p) { p->sub_layer = -1; }, "sub-layer -1 is not a layering"},
      {"lowest QP above the highest",
       [](oriel_param *p) {
         // The lowest QP is set above the highest QP, so the encoder must refuse to open.
         p->qpmin = 40;
         p->qpmax = 10;
       },
       "qpmin 40 is above qpmax 10"},
      {"I-picture bounds, compared as clamped to 69",
       [](oriel_param *p) {
         // The expected message shows 100 as given, so the text must carry the caller's value.
         p->qpmin_i = 100;
         p->qpmax_i = 68;
       },
       "qpmin_i 100 is above qpmax_i 68"},
      // Without a known tune the tools stay as the caller set them.
      {"loop filter with the fast 8x8 path",
       [](oriel_param *p) {
         std::snprintf(p->tune, sizeof p->tune, "custom");
         p->cfg->Deblock = p->cfg->FastPath8x8 = 1;
       },
       "deblocking is not supported"},
  };
  // Each case clears g_errors before opening. Its own adjust runs after the log settings, so the
  // case's values win.
  for (const OpenCase &c : cases) {
    g_errors.clear();
    Settings s;
    s.dump_recon = false;
    s.adjust = [&c](oriel_param *p) {
      p->log_level = 0;
      p->log_callback = capture;
      c.adjust(p);
    };
    EXPECT_FALSE(encode(s).opened) << c.what;
    // rfind with position 0 returns 0 only when g_errors begins with the expected text, so that
    // line must be the first error logged.
    EXPECT_EQ(g_errors.rfind(c.logged, 0), 0u) << c.what << ": " << g_errors;
  }
  // On a null handle, open returns null, close returns 0, encode and headers report no output, and
  // last_refused reports 1.
  EXPECT_EQ(oriel_encoder_open(nullptr), nullptr);
  EXPECT_EQ(oriel_encoder_close(nullptr), 0);
  EncOutput out;
  EXPECT_EQ(oriel_encoder_encode(nullptr, nullptr, &out), 0);
  EXPECT_EQ(oriel_encoder_last_refused(nullptr), 1);
  NalEntry *nals = nullptr;
  int32_t count = 0;
  EXPECT_EQ(oriel_encoder_headers(nullptr, &nals, &count), 0);
}

TEST(PipelineFlow, HeadersAndWriteBacks) {
  oriel_param *p = oriel_param_alloc();
  oriel_param_default(p);
  p->width = 64;
  p->height = 48;
  p->fps_num = 60000;
  // These values give 30 fps, and the time base written back at 470 is 2000/60000, the inverse
  // left unreduced.
  p->fps_den = 2000;
  p->bitrate = 300;
  p->log_level = -1;
  p->cpu_flags = 0xffffffffu;  // more than any processor has
  oriel_encoder *e = oriel_encoder_open(p);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(p->cpu_flags, 0xffffffffu);  // the caller's word is left alone
  EXPECT_EQ(p->timebase_num, 2000);
  EXPECT_EQ(p->timebase_den, 60000);
  NalEntry *nals = nullptr;
  int32_t count = 0;
  const int32_t size = oriel_encoder_headers(e, &nals, &count);
  // Exactly two header units, types 7 and 8 (the H.264 sequence and picture parameter sets). The
  // size is their sum, and a second call returns the same size.
  ASSERT_EQ(count, 2);
  EXPECT_EQ(nals[0].nal_unit_type, 7);
  EXPECT_EQ(nals[1].nal_unit_type, 8);
  EXPECT_EQ(size, nals[0].size + nals[1].size);
  EXPECT_EQ(oriel_encoder_headers(e, &nals, &count), size);
  oriel_encoder_close(e);
  oriel_param_free(p);
}

TEST(PipelineFlow, DrainingAnEmptyEncoderEndsAtOnce) {
  oriel_param *p = oriel_param_alloc();
  oriel_param_default(p);
  p->width = 32;
  p->height = 32;
  p->fps_num = 25;
  p->bitrate = 300;
  p->log_level = -1;
  std::snprintf(p->tune, sizeof p->tune, "meetingRecord");
  p->frame_threads = 2;
  oriel_encoder *e = oriel_encoder_open(p);
  ASSERT_NE(e, nullptr);
  EncOutput out;
  // A null picture on an encoder that was given no pictures returns 0 at once, here with two frame
  // threads.
  EXPECT_EQ(oriel_encoder_encode(e, nullptr, &out), 0);
  oriel_encoder_close(e);
  oriel_param_free(p);
}

}  // namespace

namespace {

std::string g_debug;
// Unlike capture, this keeps every level, and each line is cut to 2047 characters.
void capture_all(void *, int32_t, const char *format, va_list args) {
  char line[2048];
  std::vsnprintf(line, sizeof line, format, args);
  g_debug += line;
}

// At debug level every collected frame is logged and the summary closes the stream.
TEST(PipelineFlow, DebugLogReportsFramesAndSummary) {
  g_debug.clear();
  Settings s;
  s.frames = 3;
  s.dump_recon = false;
  s.adjust = [](oriel_param *p) {
    p->log_level = ORIEL_LOG_DEBUG;
    p->log_psnr = 1;
    p->log_callback = capture_all;
  };
  ASSERT_TRUE(encode(s).opened);
  size_t lines = 0;
  // The search restarts one past each hit, so every "CODED:" counts once; three frames give three.
  for (size_t at = g_debug.find("CODED:"); at != std::string::npos; at = g_debug.find("CODED:", at + 1)) lines++;
  EXPECT_EQ(lines, 3u);
}

// A cut to other content after six frames of a still picture: with scene
// detection on, the frame log marks that frame and no other.
TEST(PipelineFlow, SceneCutIsLogged) {
  g_debug.clear();
  oriel_param *p = oriel_param_alloc();
  oriel_param_default(p);
  std::snprintf(p->tune, sizeof p->tune, "none");  // no tune: the tool block as set here
  p->width = 96;
  p->height = 64;
  p->fps_num = 30;
  p->bitrate = 300;
  p->log_level = ORIEL_LOG_DEBUG;
  p->log_callback = capture_all;
  // Scene detection is switched on in the tool block directly, since no tune sets it here.
  p->cfg->RcSceneDetect = 1;
  oriel_encoder *e = oriel_encoder_open(p);
  ASSERT_NE(e, nullptr);
  std::vector<uint8_t> planes[3] = {std::vector<uint8_t>(96 * 64), std::vector<uint8_t>(48 * 32, 128),
                                    std::vector<uint8_t>(48 * 32, 128)};
  EncOutput out;
  for (int i = 0; i < 9; i++) {
    // The first six frames are a smooth sine pattern. From frame 6 on, they are a 4x4 checkerboard
    // with (x*y)%37 texture, while chroma stays flat at 128.
    for (int y = 0; y < 64; y++)
      for (int x = 0; x < 96; x++)
        planes[0][y * 96 + x] = uint8_t(i < 6 ? 128 + 60 * std::sin(x * 0.3) * std::cos(y * 0.2)
                                              : ((x / 4 + y / 4) % 2) * 200 + (x * y) % 37);
    EncPicture pic{};
    pic.pts = i;
    for (int k = 0; k < 3; k++) {
      pic.plane[k] = planes[k].data();
      pic.stride[k] = k ? 48 : 96;
    }
    oriel_encoder_encode(e, &pic, &out);
  }
  oriel_encoder_close(e);
  oriel_param_free(p);
  std::vector<int> cuts;
  // The flag is read as the single character after the 11-character tag "[scene_cut:", so only
  // frame 6, the first changed frame, carries 1.
  for (size_t at = g_debug.find("[scene_cut:"); at != std::string::npos; at = g_debug.find("[scene_cut:", at + 1))
    cuts.push_back(g_debug[at + 11] - '0');
  EXPECT_EQ(cuts, (std::vector<int>{0, 0, 0, 0, 0, 0, 1, 0, 0}));
}

}  // namespace

namespace {

// Temporal layers by distance from the IDR; the top layer is not a reference.
TEST(PipelineFlow, TemporalLayerPatterns) {
  struct Case {
    int sub_layer, svc_gop8;
    std::vector<int32_t> layers, ref_idc;
  };
  // Each row gives per-picture layers and nal_ref_idc. With sub_layer 2 and gop8 0, the pattern
  // 0,2,1,2 repeats; the first picture gets 3, top-layer pictures get 0 and the others get 2.
  // sub_layer 0 keeps the same layers but marks every picture after the first with 2.
  const Case cases[] = {
      {2, 0, {0, 2, 1, 2, 0, 2, 1, 2}, {3, 0, 2, 0, 2, 0, 2, 0}},
      {2, 1, {0, 2, 1, 2, 1, 2, 1, 2}, {3, 0, 2, 0, 2, 0, 2, 0}},
      {1, 0, {0, 1, 0, 1, 0, 1, 0, 1}, {3, 0, 2, 0, 2, 0, 2, 0}},
      {0, 0, {0, 2, 1, 2, 0, 2, 1, 2}, {3, 2, 2, 2, 2, 2, 2, 2}},
  };
  for (const Case &c : cases) {
    Settings s;
    s.dump_recon = false;
    s.adjust = [&c](oriel_param *p) {
      p->sub_layer = c.sub_layer;
      p->svc_gop8 = c.svc_gop8;
    };
    const pipeline::Result r = encode(s);
    ASSERT_TRUE(r.opened);
    EXPECT_EQ(r.temporal_layers, c.layers) << "sub_layer " << c.sub_layer << " gop8 " << c.svc_gop8;
    EXPECT_EQ(r.slice_ref_idc, c.ref_idc) << "sub_layer " << c.sub_layer << " gop8 " << c.svc_gop8;
    // Every pattern must also decode without complaint from the oracle.
    EXPECT_TRUE(oracle::decode_annexb(r.stream.data(), r.stream.size()).clean()) << "sub_layer " << c.sub_layer;
  }
}

}  // namespace

namespace {

TEST(PipelineFlowDeathTest, UnopenableReconFileEndsTheProcess) {
  // The threadsafe style runs the child from a fresh start instead of forking a process that may
  // already hold threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Settings s;
  s.dump_recon = false;
  s.adjust = [](oriel_param *p) {
    p->log_level = ORIEL_LOG_ERROR;
    p->log_callback = oriel_log_default;
    // The directory does not exist, so opening the file fails. The expected exit code 1 and the
    // logged message show the encoder ends the process rather than returning an error.
    p->cfg->ReconFile = "/nonexistent-directory/recon.yuv";
  };
  EXPECT_EXIT(encode(s), ::testing::ExitedWithCode(1), "open output rec /nonexistent-directory/recon.yuv yuv file failed!");
}

}  // namespace

namespace {

// An I picture asked for mid-stream is no IDR: the pictures after it still
// predict across it, and under every layering their lists and reordering
// commands must name only pictures the decoder holds. The I picture falls
// on each phase of the eight-picture pattern in turn.
TEST(PipelineFlow, ForcedIPictureUnderTemporalLayers) {
  struct Case {
    const char *tune;
    int preset, frame_threads, sub_layer, svc_gop8;
    bool plain_layers;  // three layers without multiple references (the tool block alone sets it)
  };
  const Case cases[] = {
      {"zerolatency", 0, 1, 2, 0, false},   {"zerolatency", 5, 1, 2, 0, false},
      {"meetingCamera", 0, 1, 2, 0, false}, {"meetingCamera", 8, 1, 2, 0, false},
      {"meetingScreen", 5, 1, 2, 0, false}, {"meetingRecord", 5, 1, 2, 0, false},
      {"meetingRecord", 5, 4, 2, 0, false}, {"meetingRecord", 10, 2, 2, 1, false},
      {"zerolatency", 5, 1, 2, 1, false},   {"meetingCamera", 0, 1, 2, 1, false},
      {"zerolatency", 5, 1, 1, 0, false},   {"meetingRecord", 5, 4, 1, 0, false},
      {"zerolatency", 0, 1, 2, 0, true},
  };
  for (const Case &c : cases) {
    for (int forced = 15; forced < 23; forced++) {
      pipeline::Settings s;
      s.tune = c.tune;
      s.preset = c.preset;
      s.frame_threads = c.frame_threads;
      s.frames = 30;
      s.types.assign(size_t(s.frames), ORIEL_TYPE_AUTO);
      s.types[size_t(forced)] = ORIEL_TYPE_I;
      s.adjust = [&c](oriel_param *p) {
        p->sub_layer = c.sub_layer;
        p->svc_gop8 = c.svc_gop8;
        // Only this case turns multiple references off, keeping three layers with a single
        // reference.
        if (c.plain_layers) p->cfg->SvcMultiRef = 0;
      };
      const std::string what = std::string(c.tune) + " preset " + std::to_string(c.preset) + ", " +
                               std::to_string(c.frame_threads) + " threads, sub-layer " + std::to_string(c.sub_layer) +
                               (c.svc_gop8 ? " gop8" : "") + (c.plain_layers ? " plain" : "") + ", I at " +
                               std::to_string(forced);
      const pipeline::Result r = pipeline::expect_decodes_to_recon(s, what);
      ASSERT_EQ(r.slice_types.size(), size_t(s.frames)) << what;
      EXPECT_EQ(r.slice_types[size_t(forced)], ORIEL_SLICE_I) << what;
    }
  }
}

}  // namespace

namespace {

// With frame threads a frame finishes after later ones have started, past
// an IDR too, so the buffer may hold the layer pattern's pictures only in
// part: the reordering commands must still name each listed picture.
TEST(PipelineFlow, LayersAcrossIdrsOnFrameThreads) {
  for (int svc_gop8 : {0, 1}) {
    // None of 5, 6 or 7 is a multiple of 4 or 8, so over 24 frames the IDRs meet the layer
    // patterns at shifting phases.
    for (int keyint : {5, 6, 7}) {
      pipeline::Settings s;
      s.tune = "meetingRecord";
      s.frame_threads = 4;
      s.width = s.height = 32;
      s.frames = 24;
      s.adjust = [svc_gop8, keyint](oriel_param *p) {
        p->sub_layer = 2;
        p->svc_gop8 = svc_gop8;
        p->keyint = keyint;
      };
      pipeline::expect_decodes_to_recon(s, "gop8 " + std::to_string(svc_gop8) + ", keyint " + std::to_string(keyint));
    }
  }
}

}  // namespace
