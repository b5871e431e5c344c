#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "encode_reconfig.h"
#include "encoder.h"
#include "log_lines.h"
#include "oracle/oracle.h"
#include "pipeline_support.h"
#include "ratecontrol.h"
#include "tool_config.h"
#include "validate.h"

namespace {

// An open encoder; the test edits the record it opened with, as open left
// it, for reconfiguration, as a caller does.
struct Running {
  oriel_param *param = oriel_param_alloc();
  oriel_encoder *encoder = nullptr;
  std::vector<uint8_t> stream;
  std::vector<int32_t> qps;  // QP of each access unit, in output order
  std::vector<int32_t> slice_types;
  std::vector<std::string> log;  // "level:text" of every message at the record's log level
  int index = 0;

  // vbv is the maximum rate; the buffer holds two seconds of it unless
  // vbv_bufsize is given. adjust sets what else the record opens with.
  Running(const char *tune, int rc_method, int vbv, int frame_threads = 1, int bitrate = 300, float crf = 23,
          int vbv_bufsize = -1, const std::function<void(oriel_param &)> &adjust = nullptr) {
    oriel_param_default(param);
    std::snprintf(param->tune, sizeof param->tune, "%s", tune);
    param->width = 64;
    param->height = 48;
    param->fps_num = 30;
    param->rc_method = rc_method;
    param->qp = 0;  // what constant QP runs at unless a test sets another
    param->bitrate = bitrate;
    param->crf = crf;
    param->vbv_maxrate = vbv;
    param->vbv_bufsize = vbv_bufsize >= 0 ? vbv_bufsize : 2 * vbv;
    param->frame_threads = frame_threads;
    param->log_level = -1;  // the configuration lines only, all from this thread
    param->log_callback = oriel_ns::capture_log_lines;
    param->log_user = &log;
    if (adjust) adjust(*param);
    encoder = oriel_encoder_open(param);
    if (!encoder) return;
    NalEntry *headers;
    int32_t count;
    oriel_encoder_headers(encoder, &headers, &count);
    keep_nals(headers, count);
  }
  ~Running() {
    oriel_encoder_close(encoder);
    oriel_param_free(param);
  }
  int32_t reconfig() { return oriel_encoder_reconfig(encoder, param); }
  void encode_one() {
    std::vector<uint8_t> planes[3];
    pipeline::fill_picture(index, 64, 48, planes);
    EncPicture pic{};
    pic.pts = index++;
    for (int k = 0; k < 3; k++) {
      pic.plane[k] = planes[k].data();
      pic.stride[k] = k ? 32 : 64;
    }
    EncOutput out;
    if (oriel_encoder_encode(encoder, &pic, &out)) keep(out);
  }
  void drain() {
    EncOutput out;
    while (oriel_encoder_encode(encoder, nullptr, &out)) keep(out);
  }
  void keep_nals(const NalEntry *nals, int count) {
    for (int i = 0; i < count; i++) stream.insert(stream.end(), nals[i].payload, nals[i].payload + nals[i].size);
  }
  void keep(const EncOutput &out) {
    keep_nals(out.nals, out.nal_count);
    qps.push_back(out.qp);
    slice_types.push_back(out.slice_type);
  }
  const oriel_param &current() const { return *encoder->current_params; }
  const oriel_param &pending() const { return *encoder->pending_params; }
};

// New rate targets are taken with or without a VBV; a record that would
// switch the VBV on or off is refused whole, with a warning that says why.
TEST(PipelineReconfig, RatesAreTakenUnlessTheRecordSwitchesTheVbv) {
  struct Case {
    const char *what;
    int rc_method, vbv, next_vbv;
    int32_t answer;
  };
  const Case cases[] = {
      {"ABR with VBV", ORIEL_RC_ABR, 4000, 4000, 0},
      {"ABR without VBV", ORIEL_RC_ABR, 0, 0, 0},
      {"ABR, new record without VBV", ORIEL_RC_ABR, 4000, 0, 1},
      {"ABR, new record with VBV", ORIEL_RC_ABR, 0, 4000, 1},
      {"CRF with VBV", ORIEL_RC_CRF, 4000, 4000, 0},
      {"CRF without VBV", ORIEL_RC_CRF, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Running r("zerolatency", c.rc_method, c.vbv);
    ASSERT_NE(r.encoder, nullptr);
    r.param->vbv_maxrate = c.next_vbv;
    r.param->vbv_bufsize = 2 * c.next_vbv;
    r.param->bitrate = 400;  // within the level of 300 kbit/s without a VBV
    r.param->crf = 28;
    r.encoder->current_params->log_level = ORIEL_LOG_WARNING;
    r.log.clear();
    EXPECT_EQ(r.reconfig(), c.answer);
    const bool taken = c.rc_method == ORIEL_RC_ABR ? r.pending().bitrate == 400 : r.pending().crf == 28.0f;
    EXPECT_EQ(taken, c.answer == 0);
    EXPECT_EQ(r.encoder->reconfig_pending, c.answer == 0);
    // A refusal that is not about a change still waiting stands.
    EXPECT_EQ(oriel_encoder_reconfig_pending(r.encoder), c.answer == 0);
    const bool warned = std::any_of(r.log.begin(), r.log.end(), [](const std::string &line) {
      return line.rfind("1:reconfig refused: the VBV cannot be switched", 0) == 0;
    });
    EXPECT_EQ(warned, c.answer != 0);
  }
}

TEST(PipelineReconfig, SecondChangeWaitsForTheFirstToApply) {
  Running r("zerolatency", ORIEL_RC_ABR, 4000);
  ASSERT_NE(r.encoder, nullptr);
  EXPECT_EQ(oriel_encoder_reconfig_pending(r.encoder), 0);
  r.param->bitrate = 500;
  EXPECT_EQ(r.reconfig(), 0);
  EXPECT_EQ(oriel_encoder_reconfig_pending(r.encoder), 1);
  r.param->bitrate = 600;
  EXPECT_EQ(r.reconfig(), 1);
  EXPECT_EQ(r.pending().bitrate, 500);
  r.encode_one();
  EXPECT_EQ(r.current().bitrate, 500);
  EXPECT_FALSE(r.encoder->reconfig_pending);
  EXPECT_EQ(oriel_encoder_reconfig_pending(r.encoder), 0);
  EXPECT_EQ(r.reconfig(), 0);
  EXPECT_EQ(oriel_encoder_reconfig_pending(nullptr), 0);
}

// Whether a record switches the VBV is judged as open judges it: open runs
// the buffer at the average bitrate when the record gives only its size, and
// CRF has no average bitrate to run it at.
TEST(PipelineReconfig, VbvIsJudgedAsOpenJudgesIt) {
  struct Case {
    const char *what;
    int rc_method, bitrate, vbv_bufsize;  // at open, with no maximum rate
    void (*change)(oriel_param &record);
    int32_t answer;
    int32_t vbv_maxrate, bitrate_after, vbv_bufsize_after;  // pending after the call
    const char *refusal;  // within the warning of a refused record
  };
  const Case cases[] = {
      {"ABR with a buffer size only, new bitrate", ORIEL_RC_ABR, 600, 1200, [](oriel_param &n) { n.bitrate = 400; }, 0,
       400, 400, 1200, nullptr},
      {"ABR with a buffer size only, buffer dropped", ORIEL_RC_ABR, 600, 1200,
       [](oriel_param &n) {
         n.bitrate = 400;
         n.vbv_bufsize = 0;
       },
       1, 600, 600, 1200, "the VBV cannot be switched off while encoding"},
      {"CRF with a buffer size only and a bitrate in the record", ORIEL_RC_CRF, 600, 1200,
       [](oriel_param &n) { n.crf = 28; }, 0, 0, 0, 1200, nullptr},
      // No VBV runs: its buffer is not read, and a new one changes nothing.
      {"CRF with a buffer size only, new buffer size", ORIEL_RC_CRF, 600, 1200,
       [](oriel_param &n) { n.vbv_bufsize = 1000; }, 1, 0, 0, 1200, "vbv-bufsize 1200 -> 1000 (only with a VBV)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Running r("zerolatency", c.rc_method, 0, 1, c.bitrate, 23, c.vbv_bufsize);
    ASSERT_NE(r.encoder, nullptr);
    r.encode_one();
    c.change(*r.param);
    r.encoder->current_params->log_level = ORIEL_LOG_WARNING;
    r.log.clear();
    EXPECT_EQ(r.reconfig(), c.answer);
    EXPECT_EQ(r.pending().vbv_maxrate, c.vbv_maxrate);
    EXPECT_EQ(r.pending().bitrate, c.bitrate_after);
    EXPECT_EQ(r.pending().vbv_bufsize, c.vbv_bufsize_after);
    std::string warnings;
    for (const std::string &line : r.log)
      if (line.rfind("1:reconfig refused", 0) == 0) warnings += line;
    if (c.refusal)
      EXPECT_NE(warnings.find(c.refusal), std::string::npos) << warnings;
    else
      EXPECT_EQ(warnings, "");
  }
}

// The rate-control state is laid out for one method at open: a record that
// changes it is refused whole, naming what was not taken, and the two
// average-bitrate modes are one method.
TEST(PipelineReconfig, MethodChangeIsRefused) {
  struct Case {
    const char *what;
    int rc_method;
    const char *key, *value;  // the caller's new setting
    int32_t answer;
    const char *warning;  // after "1:reconfig refused: the rate-control method cannot change while encoding "
    bool after_unchanged = false;  // an unchanged record was taken first
  };
  const Case cases[] = {
      {"ABR to CRF", ORIEL_RC_ABR, "crf", "30", 1, "(average bitrate 300 kbit/s -> CRF 30.0)"},
      {"CRF to ABR", ORIEL_RC_CRF, "bitrate", "500", 1, "(CRF 23.0 -> average bitrate 500 kbit/s)"},
      {"CRF to ABR after an unchanged record", ORIEL_RC_CRF, "bitrate", "500", 1,
       "(CRF 23.0 -> average bitrate 500 kbit/s)", true},
      {"CRF to constant QP", ORIEL_RC_CRF, "qp", "30", 1, "(CRF 23.0 -> constant QP 30)"},
      {"constant QP to ABR", ORIEL_RC_CQP, "bitrate", "500", 1, "(constant QP 0 -> average bitrate 500 kbit/s)"},
      {"ABR mode 1 to mode 2", ORIEL_RC_ABR, "rc", "2", 0, nullptr},
  };
  // A buffer size alone runs the VBV at the average bitrate, which CRF has
  // not: the method is named, not the VBV that reads otherwise under it.
  const struct {
    const char *what;
    int maxrate, bufsize;
  } buffers[] = {{"without VBV", 0, 0}, {"with VBV", 4000, 8000}, {"with a buffer size only", 0, 1200}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto &b : buffers) {
      SCOPED_TRACE(b.what);
      Running r("zerolatency", c.rc_method, b.maxrate, 1, 300, 23, b.bufsize);
      ASSERT_NE(r.encoder, nullptr);
      r.encode_one();
      if (c.after_unchanged) {
        ASSERT_EQ(r.reconfig(), 0);
      }
      const oriel_param before = r.pending();
      ASSERT_EQ(oriel_param_parse(r.param, c.key, c.value), 0);
      r.encoder->current_params->log_level = ORIEL_LOG_WARNING;
      r.log.clear();
      EXPECT_EQ(r.reconfig(), c.answer);
      EXPECT_EQ(r.pending().rc_method, before.rc_method);
      EXPECT_EQ(r.pending().bitrate, before.bitrate);
      EXPECT_EQ(r.pending().crf, before.crf);
      EXPECT_EQ(r.pending().qp, before.qp);
      EXPECT_EQ(oriel_encoder_reconfig_pending(r.encoder), 0);
      const std::string expected =
          c.warning ? std::string("1:reconfig refused: the rate-control method cannot change while encoding ") + c.warning
                    : std::string();
      std::string warning;
      for (const std::string &line : r.log)
        if (line.rfind("1:", 0) == 0) warning += line;
      EXPECT_EQ(warning.substr(0, expected.size()), expected) << warning;
      EXPECT_EQ(warning.empty(), c.warning == nullptr) << warning;
    }
  }
}

// A record the running encoder cannot take whole is refused whole, with one
// warning naming each field and why: what open laid out, values no setting
// means, what only another tune or a VBV reads, and a rate beyond the level
// the stream's parameter sets carry. Nothing of it reaches the pictures.
TEST(PipelineReconfig, RefusedRecordsNameWhatIsNotTaken) {
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    const char *what;
    int rc_method, vbv;  // at open
    void (*change)(oriel_param &record);
    const char *named;  // within the warning
  };
  const Case cases[] = {
      {"a new width and keyint with a new bitrate", ORIEL_RC_ABR, 300,
       [](oriel_param &p) {
         p.width = 128;
         p.keyint = 60;
         p.bitrate = 200;
       },
       "not taken while encoding: wdt 64 -> 128 (kept as opened), keyint 1073741824 -> 60 (kept as opened); "},
      {"a new height", ORIEL_RC_ABR, 300, [](oriel_param &p) { p.height = 96; }, "hgt 48 -> 96 (kept as opened)"},
      {"a new tune", ORIEL_RC_ABR, 300, [](oriel_param &p) { std::snprintf(p.tune, sizeof p.tune, "meetingCamera"); },
       "tune zerolatency -> meetingCamera (kept as opened)"},
      {"a new sub-layer", ORIEL_RC_CRF, 0, [](oriel_param &p) { p.sub_layer = 2; },
       "sub-layer 0 -> 2 (kept as opened)"},
      {"a new preset outside the screen tune", ORIEL_RC_ABR, 300, [](oriel_param &p) { p.preset = 5; },
       "preset 0 -> 5 (only under meetingScreen outside constant QP)"},
      {"a maximum rate without a buffer", ORIEL_RC_ABR, 0, [](oriel_param &p) { p.vbv_maxrate = 200; },
       "vbv-maxrate 0 -> 200 (only with a VBV)"},
      {"a rate tolerance of 0", ORIEL_RC_ABR, 300, [](oriel_param &p) { p.rate_tolerance = 0; },
       "rate-tolerance 1 -> 0 (only above 0)"},
      {"NaN crf", ORIEL_RC_CRF, 300, [](oriel_param &p) { p.crf = kNan; }, "crf nan is not a finite number"},
      {"infinite crf-max", ORIEL_RC_CRF, 300, [](oriel_param &p) { p.crf_max = kInf; },
       "crf-max inf is not a finite number"},
      {"NaN aq-strength", ORIEL_RC_ABR, 300, [](oriel_param &p) { p.aq_strength = kNan; },
       "aq-strength nan is not a finite number"},
      {"infinite aq-strength", ORIEL_RC_ABR, 300, [](oriel_param &p) { p.aq_strength = -kInf; },
       "aq-strength -inf is not a finite number"},
      {"NaN rate-tolerance", ORIEL_RC_ABR, 300, [](oriel_param &p) { p.rate_tolerance = kNan; },
       "rate-tolerance nan is not a finite number"},
      {"NaN ipratio", ORIEL_RC_ABR, 300, [](oriel_param &p) { p.ipratio = kNan; },
       "ipratio nan is not a finite number"},
      {"NaN vbv-init", ORIEL_RC_ABR, 300, [](oriel_param &p) { p.vbv_init = std::nan(""); },
       "vbv-init nan is not a finite number"},
      {"a frame rate of 0", ORIEL_RC_ABR, 300, [](oriel_param &p) { p.fps_num = 0; }, "fr 0/1 is not a frame rate"},
      {"a negative frame rate", ORIEL_RC_ABR, 300, [](oriel_param &p) { p.fps_den = -1; },
       "fr 30/-1 is not a frame rate"},
      {"a frame rate over 0", ORIEL_RC_ABR, 300, [](oriel_param &p) { p.fps_den = 0; }, "fr 30/0 is not a frame rate"},
      {"aq-mode 9", ORIEL_RC_ABR, 300, [](oriel_param &p) { p.aq_mode = 9; },
       "aq-mode 9 is out of range (0 to 5, not 4)"},
      {"aq-strength -3", ORIEL_RC_ABR, 300, [](oriel_param &p) { p.aq_strength = -3; },
       "aq-strength -3 is out of range (0 to 10)"},
      {"aq-strength beyond its range", ORIEL_RC_ABR, 300, [](oriel_param &p) { p.aq_strength = 1e30f; },
       "reconfig refused: aq-strength 1e+30 is out of range (0 to 10); nothing changed"},
      {"a QP floor under a tune that never reads it", ORIEL_RC_ABR, 300, [](oriel_param &p) { p.qpmin_flat = 40; },
       "qpmin-flat 0 -> 40 (only under the screen tools: meetingScreen outside constant QP, meetingRecord below "
       "preset 10, not fine-tune 1)"},
      {"a rate beyond the level", ORIEL_RC_ABR, 300,
       [](oriel_param &p) {
         p.bitrate = 2218;
         p.vbv_maxrate = 2218;
         p.vbv_bufsize = 4436;
       },
       "vbv-maxrate 2218, vbv-bufsize 4436 and fr 30/1 pass level 1.2 of the stream, which allows at most a VBV "
       "buffer of 1250 kbit, a VBV rate of 480 kbit/s; "},
      // Opened at 300 kbit/s without a VBV the stream is level 1.3 (twice
      // the bitrate within its 960 kbit/s).
      {"a bitrate beyond the level without a VBV", ORIEL_RC_ABR, 0, [](oriel_param &p) { p.bitrate = 481; },
       "bitrate 481, vbv-maxrate 300, vbv-bufsize 0 and fr 30/1 pass level 1.3 of the stream, which allows at most a "
       "bitrate of 480 kbit/s without a VBV; "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Running r("zerolatency", c.rc_method, c.vbv);
    ASSERT_NE(r.encoder, nullptr);
    r.encode_one();
    const oriel_param before = r.pending();
    c.change(*r.param);
    r.encoder->current_params->log_level = ORIEL_LOG_WARNING;
    r.log.clear();
    EXPECT_EQ(r.reconfig(), 1);
    EXPECT_EQ(oriel_encoder_reconfig_pending(r.encoder), 0);
    EXPECT_EQ(std::memcmp(&r.pending(), &before, sizeof before), 0);
    ASSERT_EQ(r.log.size(), 1u);
    EXPECT_EQ(r.log[0].rfind("1:reconfig refused", 0), 0u) << r.log[0];
    EXPECT_NE(r.log[0].find(c.named), std::string::npos) << r.log[0];
    EXPECT_NE(r.log[0].find("nothing changed"), std::string::npos) << r.log[0];
  }
}

// A host that may raise its frame rate opens with the highest it may rise
// to, and the VBV that goes with it, which set the level, and lowers both at
// once: it can raise them again later. Opened at the lower frame rate, the
// level allows no more: 640x360 at 15 fps is level 2.2, and 30 fps passes its
// macroblock rate. A refused record changes nothing.
TEST(PipelineReconfig, AFrameRateRiseStaysWithinTheLevelOpenedFor) {
  struct Case {
    const char *what;
    int open_fps;
    int32_t level_idc, rise_answer;
  };
  const Case cases[] = {
      {"opened at 30 fps and lowered to 15 at once", 30, 30, 0},
      {"opened at 15 fps", 15, 22, 1},
  };
  pipeline::Settings s;
  s.width = 640;
  s.height = 360;
  s.preset = 10;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    oriel_param *p = pipeline::record_for(s);
    std::vector<std::string> log;
    p->log_level = ORIEL_LOG_WARNING;
    p->log_callback = oriel_ns::capture_log_lines;
    p->log_user = &log;
    p->fps_num = c.open_fps;
    p->bitrate = p->vbv_maxrate = p->vbv_bufsize = 2 * c.open_fps * 30;
    oriel_encoder *encoder = oriel_encoder_open(p);
    ASSERT_NE(encoder, nullptr);
    EXPECT_EQ(encoder->tool_config->LevelIdc, c.level_idc);
    std::vector<uint8_t> stream;
    NalEntry *headers;
    int32_t count;
    oriel_encoder_headers(encoder, &headers, &count);
    for (int i = 0; i < count; i++) stream.insert(stream.end(), headers[i].payload, headers[i].payload + headers[i].size);
    EncOutput out;
    auto encode = [&](int from, int count) {
      std::vector<uint8_t> planes[3];
      for (int i = from; i < from + count; i++) {
        pipeline::fill_picture(i, s.width, s.height, planes);
        EncPicture pic{};
        pic.pts = i;
        for (int k = 0; k < 3; k++) {
          pic.plane[k] = planes[k].data();
          pic.stride[k] = k ? s.width / 2 : s.width;
        }
        if (oriel_encoder_encode(encoder, &pic, &out)) pipeline::append_access_unit(stream, out);
      }
    };
    p->fps_num = 15;
    p->bitrate = p->vbv_maxrate = p->vbv_bufsize = 900;
    EXPECT_EQ(oriel_encoder_reconfig(encoder, p), 0);
    encode(0, 2);
    const oriel_param lowered = *encoder->pending_params;
    EXPECT_EQ(encoder->current_params->fps_num, 15);
    p->fps_num = 30;
    p->bitrate = p->vbv_maxrate = p->vbv_bufsize = 1800;
    log.clear();
    EXPECT_EQ(oriel_encoder_reconfig(encoder, p), c.rise_answer);
    encode(2, 2);
    if (c.rise_answer == 0) {
      EXPECT_EQ(encoder->current_params->fps_num, 30);
      EXPECT_EQ(encoder->current_params->bitrate, 1800);
      EXPECT_TRUE(log.empty());
    } else {
      EXPECT_EQ(std::memcmp(encoder->pending_params, &lowered, sizeof lowered), 0);
      ASSERT_EQ(log.size(), 1u);
      EXPECT_EQ(log[0],
                "1:reconfig refused: bitrate 1800, vbv-maxrate 1800, vbv-bufsize 1800 and fr 30/1 pass level 2.2 of "
                "the stream, which allows at most 20250 macroblocks per second; nothing changed\n");
    }
    while (oriel_encoder_encode(encoder, nullptr, &out)) pipeline::append_access_unit(stream, out);
    oriel_encoder_close(encoder);
    oriel_param_free(p);
    const oracle::Decoded d = oracle::decode_annexb(stream.data(), stream.size());
    EXPECT_TRUE(d.clean()) << d.report();
    EXPECT_EQ(d.pictures.size(), 4u);
  }
}

// A record opened without a frame rate (the rate control runs at 25) is
// not refused for it at reconfiguration.
TEST(PipelineReconfig, RecordWithoutFrameRateIsTaken) {
  oriel_param *opened = oriel_param_alloc();
  oriel_param_default(opened);
  opened->width = 64;
  opened->height = 48;
  opened->bitrate = 300;
  opened->log_level = ORIEL_LOG_ERROR;
  ASSERT_EQ(opened->fps_num, 0);
  oriel_encoder *encoder = oriel_encoder_open(opened);
  ASSERT_NE(encoder, nullptr);
  opened->bitrate = 200;
  EXPECT_EQ(oriel_encoder_reconfig(encoder, opened), 0);
  EXPECT_EQ(encoder->pending_params->bitrate, 200);
  oriel_encoder_close(encoder);
  oriel_param_free(opened);
}

// Under CRF with a VBV, a new crf-max (and crf-min) reaches the rate control:
// a client that lowers its cap can let the quality go further.
TEST(PipelineReconfig, CrfBoundsAreTaken) {
  Running r("zerolatency", ORIEL_RC_CRF, 300, 1, 300, 23);
  ASSERT_NE(r.encoder, nullptr);
  r.param->crf_max = 30;
  ASSERT_EQ(oriel_encoder_reconfig(r.encoder, r.param), 0);
  r.encode_one();
  r.param->crf_max = 45;
  r.param->crf_min = 20;
  r.param->vbv_maxrate = 100;
  r.param->vbv_bufsize = 200;
  r.encoder->current_params->log_level = ORIEL_LOG_INFO;
  r.log.clear();
  ASSERT_EQ(r.reconfig(), 0);
  r.encode_one();
  EXPECT_EQ(r.current().crf_max, 45.0f);
  EXPECT_EQ(r.encoder->rate_control->crf_max_offset, 45.0f - 23.0f);
  EXPECT_EQ(r.encoder->rate_control->crf_min_offset, 23.0f - 20.0f);
  ASSERT_FALSE(r.log.empty());
  EXPECT_EQ(r.log[0], "2:reconfig: vbv-maxrate 300 -> 100, vbv-bufsize 600 -> 200, crf-max 30 -> 45, crf-min 0 -> 20\n");
}

// Under constant QP a change of the QP bounds alone is a change: the frames
// after it code within the new bounds.
TEST(PipelineReconfig, QpBoundsAloneApplyUnderConstantQp) {
  Running r("zerolatency", ORIEL_RC_CQP, 0);
  ASSERT_NE(r.encoder, nullptr);
  r.param->qp = 26;
  ASSERT_EQ(r.reconfig(), 0);
  for (int i = 0; i < 3; i++) r.encode_one();
  r.param->qpmin = 30;
  ASSERT_EQ(r.reconfig(), 0);
  EXPECT_EQ(oriel_encoder_reconfig_pending(r.encoder), 1);
  for (int i = 0; i < 3; i++) r.encode_one();
  r.drain();
  ASSERT_EQ(r.qps.size(), 6u);
  EXPECT_EQ(r.qps[2], 26);
  for (size_t i = 3; i < r.qps.size(); i++) EXPECT_EQ(r.qps[i], 30) << "picture " << i;
}

// A new AQ setting alone reaches the pictures coded after it: their bytes
// differ from the same stream left alone, and the pictures before do not.
TEST(PipelineReconfig, NewAqSettingAloneIsApplied) {
  struct Case {
    const char *what;
    int aq_mode;
    float aq_strength;
  };
  const Case cases[] = {{"aq-strength 1 -> 0.3", 1, 0.3f}, {"aq-strength 1 -> 2", 1, 2.0f}, {"aq-mode 1 -> 2", 2, 1.0f}};
  constexpr int kChange = 4, kFrames = 8;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Running left("meetingCamera", ORIEL_RC_CRF, 0), changed("meetingCamera", ORIEL_RC_CRF, 0);
    ASSERT_NE(changed.encoder, nullptr);
    size_t bytes_before = 0;
    for (int i = 0; i < kFrames; i++) {
      if (i == kChange) {
        changed.param->aq_mode = c.aq_mode;
        changed.param->aq_strength = c.aq_strength;
        ASSERT_EQ(changed.reconfig(), 0);
        bytes_before = changed.stream.size();
      }
      left.encode_one();
      changed.encode_one();
    }
    EXPECT_TRUE(std::equal(left.stream.begin(), left.stream.begin() + bytes_before, changed.stream.begin()));
    EXPECT_NE(left.stream, changed.stream);
  }
}

// QP of each P picture from the index-th access unit on.
std::vector<int32_t> p_picture_qps(const Running &r, size_t from) {
  std::vector<int32_t> qps;
  for (size_t i = from; i < r.qps.size(); i++)
    if (r.slice_types[i] == ORIEL_SLICE_P) qps.push_back(r.qps[i]);
  return qps;
}

// The QP floors of flat and detailed macroblocks: the screen tune (and the
// recording tune below preset 10) switches them on when both are given. A
// reconfiguration that gives them switches them on as open does: the P
// pictures after it code at the floor, above the QP that the rate leaves.
TEST(PipelineReconfig, QpFloorsActAsWhenOpenedWithThem) {
  constexpr int kChange = 6, kFrames = 16, kFloor = 40;
  auto floors = [](oriel_param &p) { p.qpmin_flat = p.qpmin_cplx = kFloor; };
  for (const char *tune : {"meetingScreen", "meetingRecord"}) {
    SCOPED_TRACE(tune);
    Running opened(tune, 1, 0, 1, 2000, 23, -1, floors);
    Running left(tune, 1, 0, 1, 2000), changed(tune, 1, 0, 1, 2000);
    ASSERT_NE(changed.encoder, nullptr);
    size_t units_before = 0, bytes_before = 0;
    for (int i = 0; i < kFrames; i++) {
      if (i == kChange) {
        floors(*changed.param);
        changed.encoder->current_params->log_level = ORIEL_LOG_INFO;
        changed.log.clear();
        ASSERT_EQ(changed.reconfig(), 0);
        ASSERT_FALSE(changed.log.empty());
        EXPECT_EQ(changed.log[0], "2:reconfig: qpmin-flat 0 -> 40, qpmin-cplx 0 -> 40\n");
        units_before = changed.qps.size();
        bytes_before = changed.stream.size();
      }
      opened.encode_one();
      left.encode_one();
      changed.encode_one();
    }
    for (Running *r : {&opened, &left, &changed}) r->drain();
    for (int32_t qp : p_picture_qps(opened, 0)) EXPECT_EQ(qp, kFloor);
    for (int32_t qp : p_picture_qps(left, 0)) ASSERT_LT(qp, kFloor) << "the rate alone reaches the floor";
    // The frames in flight at the change were planned before it.
    const std::vector<int32_t> after = p_picture_qps(changed, units_before + 4);
    ASSERT_FALSE(after.empty());
    for (int32_t qp : after) EXPECT_EQ(qp, kFloor);
    EXPECT_TRUE(std::equal(left.stream.begin(), left.stream.begin() + bytes_before, changed.stream.begin()));
    EXPECT_NE(left.stream, changed.stream);
  }
}

// The screen tune's fine-tune 1 runs the camera tools, which floor nothing:
// switched to it by reconfiguration, the floors stop as when opened with it.
TEST(PipelineReconfig, QpFloorsStopWithTheCameraTools) {
  Running r("meetingScreen", ORIEL_RC_ABR, 0, 1, 2000, 23, -1,
            [](oriel_param &p) { p.qpmin_flat = p.qpmin_cplx = 40; });
  ASSERT_NE(r.encoder, nullptr);
  for (int i = 0; i < 4; i++) r.encode_one();
  ASSERT_EQ(r.pending().importarea_on, 1);
  r.param->fine_tune = 1;
  ASSERT_EQ(r.reconfig(), 0);
  EXPECT_EQ(r.pending().importarea_on, 0);
  const size_t from = r.qps.size();
  for (int i = 0; i < 6; i++) r.encode_one();
  r.drain();
  const std::vector<int32_t> after = p_picture_qps(r, from);
  ASSERT_FALSE(after.empty());
  for (int32_t qp : after) EXPECT_LT(qp, 40);
}

// The switch of the floors is the tune's to derive: a caller's importarea_on
// with floors under a tune that never reads them codes the stream opened
// without them (it held every P picture at the floor), and so does a new
// reconfiguration there.
TEST(PipelineReconfig, QpFloorsAreNotSwitchedOnByTheCaller) {
  const auto floors_switched = [](oriel_param &p) {
    p.importarea_on = 1;
    p.qpmin_flat = p.qpmin_cplx = 40;
  };
  for (const char *tune : {"zerolatency", "meetingCamera"}) {
    SCOPED_TRACE(tune);
    Running plain(tune, ORIEL_RC_ABR, 0), switched(tune, ORIEL_RC_ABR, 0, 1, 300, 23, -1, floors_switched);
    ASSERT_NE(switched.encoder, nullptr);
    EXPECT_EQ(switched.current().importarea_on, 0);
    for (int i = 0; i < 6; i++) {
      if (i == 3) {
        plain.param->rate_tolerance = switched.param->rate_tolerance = 2;
        ASSERT_EQ(plain.reconfig(), 0);
        ASSERT_EQ(switched.reconfig(), 0);
      }
      plain.encode_one();
      switched.encode_one();
    }
    plain.drain();
    switched.drain();
    EXPECT_EQ(switched.stream, plain.stream);
  }
}

// Open derives the switch from the bounds as given (a qpmax of 80 is used
// as 69 only later): a record that changes none of its inputs leaves it.
TEST(PipelineReconfig, QpFloorsStayWhileTheirInputsDo) {
  Running r("meetingScreen", ORIEL_RC_ABR, 0, 1, 2000, 23, -1, [](oriel_param &p) {
    p.qpmax = 80;
    p.qpmin_flat = p.qpmin_cplx = 75;
  });
  ASSERT_NE(r.encoder, nullptr);
  ASSERT_EQ(r.pending().importarea_on, 1);
  for (const int bitrate : {2000, 1500}) {
    r.param->bitrate = bitrate;
    EXPECT_EQ(r.reconfig(), 0);
    EXPECT_EQ(r.pending().importarea_on, 1);
    r.encode_one();
  }
}

// The switch of the QP floors follows each of its inputs changed alone, and
// whether the floors are read at all is judged on the record given: a new
// selector in the same record decides. The P pictures after the change code
// as the switch says: at the floor where it is on, at the QP the rate and
// the bounds leave where it is off.
TEST(PipelineReconfig, QpFloorsFollowEachInputAndTheSelectorGiven) {
  constexpr int kFloor = 40;
  struct Case {
    const char *what;
    void (*open)(oriel_param &);
    void (*change)(oriel_param &);
    int32_t answer, switch_after;
    // Of every P picture after the change (its mean macroblock QP, which
    // AQ spreads above a raised qpmin; the rate brings it down slowly).
    int lowest_p_qp, highest_p_qp;
  };
  const auto floors = [](oriel_param &p) { p.qpmin_flat = p.qpmin_cplx = kFloor; };
  const Case cases[] = {
      {"qpmin lowered to below the floors", [](oriel_param &p) { p.qpmin_flat = p.qpmin_cplx = kFloor, p.qpmin = 45; },
       [](oriel_param &p) { p.qpmin = 0; }, 0, 1, kFloor, 51},
      {"qpmin raised above the floors", floors, [](oriel_param &p) { p.qpmin = 45; }, 0, 0, 45, 51},
      {"qpmax raised to above the floors", [](oriel_param &p) { p.qpmin_flat = p.qpmin_cplx = kFloor, p.qpmax = 35; },
       [](oriel_param &p) { p.qpmax = 69; }, 0, 1, kFloor, kFloor},
      {"qpmax lowered to below the floors", floors, [](oriel_param &p) { p.qpmax = 35; }, 0, 0, 0, 34},
      {"qpmin-flat given beside qpmin-cplx", [](oriel_param &p) { p.qpmin_cplx = kFloor; },
       [](oriel_param &p) { p.qpmin_flat = kFloor; }, 0, 1, kFloor, kFloor},
      {"qpmin-flat taken away", floors, [](oriel_param &p) { p.qpmin_flat = 0; }, 0, 0, 0, 69},
      {"qpmin-cplx given beside qpmin-flat", [](oriel_param &p) { p.qpmin_flat = kFloor; },
       [](oriel_param &p) { p.qpmin_cplx = kFloor; }, 0, 1, kFloor, kFloor},
      {"qpmin-cplx taken away", floors, [](oriel_param &p) { p.qpmin_cplx = 0; }, 0, 0, 0, kFloor - 1},
      {"fine-tune 1 with new floors", nullptr,
       [](oriel_param &p) { p.fine_tune = 1, p.qpmin_flat = p.qpmin_cplx = kFloor; }, 1, 0, 0, kFloor - 1},
      {"fine-tune 0 with new floors", [](oriel_param &p) { p.fine_tune = 1; },
       [](oriel_param &p) { p.fine_tune = 0, p.qpmin_flat = p.qpmin_cplx = kFloor; }, 0, 1, kFloor, kFloor},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Running r("meetingScreen", ORIEL_RC_ABR, 0, 1, 2000, 23, -1, c.open);
    ASSERT_NE(r.encoder, nullptr);
    for (int i = 0; i < 4; i++) r.encode_one();
    c.change(*r.param);
    EXPECT_EQ(r.reconfig(), c.answer);
    EXPECT_EQ(r.pending().importarea_on, c.switch_after);
    const size_t from = r.qps.size();
    for (int i = 0; i < 6; i++) r.encode_one();
    r.drain();
    const std::vector<int32_t> after = p_picture_qps(r, from);
    ASSERT_FALSE(after.empty());
    for (int32_t qp : after) {
      EXPECT_GE(qp, c.lowest_p_qp);
      EXPECT_LE(qp, c.highest_p_qp);
    }
  }
}

// The first record that changes nothing is answered 0, every later one 1,
// after changes taken in between too.
TEST(PipelineReconfig, UnchangedRecordIsTakenOnce) {
  Running r("zerolatency", ORIEL_RC_ABR, 4000);
  ASSERT_NE(r.encoder, nullptr);
  EXPECT_EQ(r.reconfig(), 0);
  EXPECT_EQ(r.reconfig(), 1);
  r.param->bitrate = 500;
  EXPECT_EQ(r.reconfig(), 0);
  r.encode_one();
  EXPECT_EQ(r.reconfig(), 1);
  EXPECT_EQ(r.pending().bitrate, 500);
  EXPECT_EQ(oriel_encoder_reconfig(nullptr, r.param), 1);
  EXPECT_EQ(oriel_encoder_reconfig(r.encoder, nullptr), 1);
}

TEST(PipelineReconfig, ScreenFineTuneRetunesAtOnce) {
  Running r("meetingScreen", ORIEL_RC_ABR, 0);
  ASSERT_NE(r.encoder, nullptr);
  r.param->fine_tune = 1;
  EXPECT_EQ(r.reconfig(), 0);
  EXPECT_EQ(r.encoder->tool_config->Trellis, 0);
  EXPECT_EQ(r.encoder->tool_config->RefMaskCostTh1, 1500);  // camera tool set
  EXPECT_TRUE(r.encoder->reconfig_pending);
}

// The screen tune takes a new preset alone too: its tools are re-tuned for it.
TEST(PipelineReconfig, ScreenPresetRetunesAtOnce) {
  Running r("meetingScreen", ORIEL_RC_ABR, 0);
  ASSERT_NE(r.encoder, nullptr);
  r.param->preset = 5;
  ASSERT_EQ(r.reconfig(), 0);
  r.encode_one();
  EXPECT_EQ(r.pending().cfg->SkipSub8x8, 0);  // preset 5 on a picture up to 288 lines
  r.param->preset = 7;
  ASSERT_EQ(r.reconfig(), 0);
  EXPECT_EQ(r.pending().cfg->SkipSub8x8, 1);
  EXPECT_EQ(r.pending().preset, 7);
}

// Reconfiguration keeps the QPs in the ranges open gives them: below 0 a
// slice QP no decoder takes, above 69 off the rate control's scale. Given
// anew, such a QP is refused, naming it; given at open (which clamped it
// with a warning) and given back, it stays as open used it.
TEST(PipelineReconfig, QpsStayInTheRangesOfOpen) {
  struct Case {
    const char *what;
    int rc_method, vbv;
    void (*open)(oriel_param &);    // what the record opens with
    void (*change)(oriel_param &);  // what it is offered with then
    int32_t answer;
    const char *refusal;
    int expected_qp, expected_qpmin, expected_qpmax;
  };
  const Case cases[] = {
      {"constant QP below 0", ORIEL_RC_CQP, 0, nullptr,
       [](oriel_param &p) { p.qp = -5, p.qpmin = p.qpmin_i = -5, p.qpmax = p.qpmax_i = 40; }, 1,
       "qp -5 is out of range (0 to 69)", 0, 0, 69},
      {"bounds below 0 and above 69 with VBV", ORIEL_RC_ABR, 4000, nullptr,
       [](oriel_param &p) { p.qp = 20, p.qpmin = p.qpmin_i = -10, p.qpmax = p.qpmax_i = 90; }, 1,
       "qpmin -10 is out of range (0 to 69)", 0, 0, 69},
      {"bounds below 0 and above 69 under constant QP, from open", ORIEL_RC_CQP, 0,
       [](oriel_param &p) { p.qpmin = p.qpmin_i = -5, p.qpmax = p.qpmax_i = 90; }, [](oriel_param &p) { p.qp = 30; }, 0,
       nullptr, 30, 0, 69},
      {"bounds below 0 and above 69 with VBV, from open", ORIEL_RC_ABR, 4000,
       [](oriel_param &p) { p.qpmin = p.qpmin_i = -10, p.qpmax = p.qpmax_i = 90; },
       [](oriel_param &p) { p.bitrate = 200; }, 0, nullptr, 0, 0, 69},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Running r("zerolatency", c.rc_method, c.vbv, 1, 300, 23, -1, c.open);
    ASSERT_NE(r.encoder, nullptr);
    for (int i = 0; i < 3; i++) r.encode_one();
    c.change(*r.param);
    r.encoder->current_params->log_level = ORIEL_LOG_WARNING;
    r.log.clear();
    EXPECT_EQ(r.reconfig(), c.answer);
    std::string warnings;
    for (const std::string &line : r.log) warnings += line;
    if (c.refusal)
      EXPECT_NE(warnings.find(c.refusal), std::string::npos) << warnings;
    else
      EXPECT_EQ(warnings, "");
    EXPECT_EQ(r.pending().qp, c.expected_qp);
    EXPECT_EQ(r.pending().qpmin, c.expected_qpmin);
    EXPECT_EQ(r.pending().qpmax, c.expected_qpmax);
    EXPECT_EQ(r.pending().qpmin_i, c.expected_qpmin);  // the I pictures' pair as well
    EXPECT_EQ(r.pending().qpmax_i, c.expected_qpmax);
    for (int i = 0; i < 5; i++) r.encode_one();
    r.drain();
    const oracle::Decoded d = oracle::decode_annexb(r.stream.data(), r.stream.size());
    EXPECT_TRUE(d.clean()) << d.report();
    EXPECT_EQ(d.pictures.size(), 8u);
  }
}

// A caller's record keeps the AQ it asked for at open, which open turned
// off for constant QP: a new QP from that record must not turn it on.
TEST(PipelineReconfig, ConstantQpStaysWithoutAq) {
  for (const int vbv : {0, 4000}) {
    SCOPED_TRACE(vbv ? "with VBV" : "without VBV");
    Running r("zerolatency", ORIEL_RC_CQP, vbv);
    ASSERT_NE(r.encoder, nullptr);
    ASSERT_EQ(r.pending().aq_mode, 0);
    r.param->qp = 30;
    ASSERT_EQ(r.reconfig(), 0);
    EXPECT_EQ(r.pending().qp, 30);
    EXPECT_EQ(r.pending().aq_mode, 0);
  }
}

double mean_qp(const std::vector<int32_t> &qps, size_t from, size_t count) {
  double sum = 0;
  for (size_t i = from; i < from + count; i++) sum += qps.at(i);
  return sum / count;
}

// A new rate target moves the slice QP of the next frames against the same
// stream left alone, with a VBV or without one.
TEST(PipelineReconfig, NewRateMovesTheFrameQp) {
  struct Case {
    const char *what;
    int rc_method, vbv, next_vbv;  // maximum rates in kbit/s; buffers hold two seconds
    float from, to;                // crf, or bitrate in kbit/s
    int direction;                 // of the QP after the change: 1 up, -1 down
  };
  // Bitrates a 64x48 picture reaches between QP 51 and about 20.
  const Case cases[] = {
      {"CRF 18 to 45 with VBV", ORIEL_RC_CRF, 4000, 4000, 18, 45, 1},
      {"CRF 45 back to 18 with VBV", ORIEL_RC_CRF, 4000, 4000, 45, 18, -1},
      {"CRF 18 to 45 without VBV", ORIEL_RC_CRF, 0, 0, 18, 45, 1},
      {"CRF 45 back to 18 without VBV", ORIEL_RC_CRF, 0, 0, 45, 18, -1},
      {"bitrate halved with VBV", ORIEL_RC_ABR, 200, 100, 200, 100, 1},
      {"bitrate doubled with VBV", ORIEL_RC_ABR, 400, 400, 200, 400, -1},  // within the level of the cap at open
      {"bitrate halved without VBV", ORIEL_RC_ABR, 0, 0, 200, 100, 1},
      {"bitrate doubled without VBV", ORIEL_RC_ABR, 0, 0, 200, 400, -1},
  };
  // Average bitrate steers by the bits of whole seconds: the change comes
  // after the first one.
  constexpr int kChange = 45, kAfter = 5;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const bool crf = c.rc_method == ORIEL_RC_CRF;
    // Opened at the higher bitrate, which sets the level, and lowered at
    // once: how a host opens that may raise its rate.
    const int bitrate = crf ? 300 : static_cast<int>(std::max(c.from, c.to));
    Running left("zerolatency", c.rc_method, c.vbv, 1, bitrate, c.from);
    Running changed("zerolatency", c.rc_method, c.vbv, 1, bitrate, c.from);
    ASSERT_NE(changed.encoder, nullptr);
    for (Running *r : {&left, &changed}) {
      r->param->bitrate = crf ? bitrate : static_cast<int>(c.from);
      ASSERT_EQ(r->reconfig(), 0);
    }
    for (int i = 0; i < kChange + kAfter; i++) {
      if (i == kChange) {
        if (crf)
          changed.param->crf = c.to;
        else
          changed.param->bitrate = static_cast<int>(c.to);
        changed.param->vbv_maxrate = c.next_vbv;
        changed.param->vbv_bufsize = 2 * c.next_vbv;
        ASSERT_EQ(changed.reconfig(), 0);
      }
      left.encode_one();
      changed.encode_one();
    }
    const double before = mean_qp(left.qps, kChange, kAfter), after = mean_qp(changed.qps, kChange, kAfter);
    EXPECT_GT((after - before) * c.direction, 1) << before << " left alone, " << after << " changed";
    const oracle::Decoded d = oracle::decode_annexb(changed.stream.data(), changed.stream.size());
    EXPECT_TRUE(d.clean()) << d.report();
    EXPECT_EQ(d.pictures.size(), size_t(kChange + kAfter));
  }
}

// The new record reaches the frames started after it while frame threads
// are still coding earlier ones.
TEST(PipelineReconfig, AppliedWhileFrameThreadsRun) {
  Running r("meetingRecord", ORIEL_RC_ABR, 4000, 4);
  ASSERT_NE(r.encoder, nullptr);
  for (int i = 0; i < 6; i++) r.encode_one();
  r.param->bitrate = 800;
  r.param->vbv_maxrate = 3000;
  r.param->vbv_bufsize = 6000;
  EXPECT_EQ(r.reconfig(), 0);
  for (int i = 0; i < 6; i++) r.encode_one();
  EXPECT_EQ(r.current().bitrate, 800);
  EXPECT_EQ(r.current().vbv_maxrate, 3000);
  r.drain();
  const oracle::Decoded d = oracle::decode_annexb(r.stream.data(), r.stream.size());
  EXPECT_TRUE(d.clean()) << d.report();
  EXPECT_EQ(d.pictures.size(), 12u);
}

// Changes keep arriving while lookahead workers decide on later pictures and
// four frame threads code earlier ones: the copies of the record must not
// race with their reads (the thread-sanitizer build reports any that do).
TEST(PipelineReconfig, RepeatedWhileLookaheadWorkersAndFrameThreadsRun) {
  Running r("meetingRecord", ORIEL_RC_ABR, 4000, 4);
  ASSERT_NE(r.encoder, nullptr);
  ASSERT_GT(r.encoder->tool_config->LHThreads, 0);
  constexpr int kFrames = 48;
  for (int i = 0; i < kFrames; i++) {
    r.param->bitrate = 300 + 100 * (i % 3);
    r.param->fps_num = i % 2 ? 25 : 30;
    r.reconfig();  // refused while the previous change waits for a frame encoder
    r.encode_one();
  }
  r.drain();
  EXPECT_EQ(r.current().bitrate, 300 + 100 * ((kFrames - 1) % 3));
  const oracle::Decoded d = oracle::decode_annexb(r.stream.data(), r.stream.size());
  EXPECT_TRUE(d.clean()) << d.report();
  EXPECT_EQ(d.pictures.size(), size_t{kFrames});
}

// Every field of the record as the compiler lays it out, with its offset
// and size, named once in RECORD_MEMBERS: the binding must name each member,
// so a field added to the record stops this from compiling until it is named
// there, and then the test below until reconfiguration's lists hold it.
struct Member {
  const char *name;
  size_t offset, size;
};
#define RECORD_MEMBERS(FIRST, NEXT)                                                                                   \
  FIRST(width) NEXT(height) NEXT(chroma_format) NEXT(fps_num) NEXT(fps_den) NEXT(timebase_num) NEXT(timebase_den)      \
  NEXT(preset) NEXT(keyint) NEXT(keyint_min) NEXT(qp) NEXT(qpmin) NEXT(qpmax) NEXT(qpmin_i) NEXT(qpmax_i)               \
  NEXT(qpmin_flat) NEXT(qpmin_cplx) NEXT(importarea_on) NEXT(aqcost_thres) NEXT(rc_method) NEXT(bitrate)               \
  NEXT(vbv_maxrate) NEXT(vbv_bufsize) NEXT(crf) NEXT(crf_min) NEXT(crf_max) NEXT(rate_tolerance) NEXT(aq_mode)          \
  NEXT(aq_strength) NEXT(vbv_init) NEXT(ipratio) NEXT(vfr) NEXT(cpu_flags) NEXT(repeat_headers) NEXT(svc_gop8)          \
  NEXT(crop_left) NEXT(crop_top) NEXT(crop_right) NEXT(crop_bottom) NEXT(vui) NEXT(range) NEXT(colorprim)              \
  NEXT(transfer) NEXT(colormatrix) NEXT(log_level) NEXT(log_callback) NEXT(log_user) NEXT(log_psnr) NEXT(tune)          \
  NEXT(sub_layer) NEXT(fine_tune) NEXT(frame_threads) NEXT(cfg)
std::vector<Member> record_members() {
  oriel_param p{};
#define NAME(m) m
#define AND_NAME(m) , m
  auto &[RECORD_MEMBERS(NAME, AND_NAME)] = p;
#undef NAME
#undef AND_NAME
  const char *base = reinterpret_cast<const char *>(&p);
  auto at = [base](const char *name, const auto &member) {
    return Member{name, size_t(reinterpret_cast<const char *>(&member) - base), sizeof member};
  };
#define MEMBER(m) at(#m, m)
#define AND_MEMBER(m) , at(#m, m)
  return {RECORD_MEMBERS(MEMBER, AND_MEMBER)};
#undef MEMBER
#undef AND_MEMBER
}
#undef RECORD_MEMBERS

using oriel_ns::FieldKind;
using oriel_ns::FollowCondition;
using oriel_ns::ReconfigField;

size_t offset_of(const oriel_param &p, const void *field) {
  return size_t(static_cast<const char *>(field) - reinterpret_cast<const char *>(&p));
}

// The members a row of the lists stands for: (offset, size) each.
std::vector<std::pair<size_t, size_t>> row_members(const ReconfigField &f) {
  const oriel_param p{};
  switch (f.kind) {
    case FieldKind::kInt:
    case FieldKind::kRateMethod:
      return {{offset_of(p, &(p.*f.value)), sizeof(int32_t)}};
    case FieldKind::kFraction:
      return {{offset_of(p, &(p.*f.value)), sizeof(int32_t)}, {offset_of(p, &(p.*f.denominator)), sizeof(int32_t)}};
    case FieldKind::kFloat:
      return {{offset_of(p, &(p.*f.float_value)), sizeof(float)}};
    case FieldKind::kDouble:
      return {{offset_of(p, &(p.*f.double_value)), sizeof(double)}};
    case FieldKind::kText:
      return {{offset_of(p, &(p.*f.text)), sizeof(p.*f.text)}};
  }
  return {};
}

// Reconfiguration follows a field, keeps it as opened (refusing a change),
// or never reads it: each field of the record is in exactly one list, and
// each row of the lists is one field (or a fraction's two).
TEST(PipelineReconfigFields, EveryFieldOfTheRecordIsInExactlyOneList) {
  std::map<std::pair<size_t, size_t>, std::vector<std::string>> rows_of;  // by (offset, size)
  for (const oriel_ns::FollowedField &f : oriel_ns::reconfig_followed_fields())
    for (const auto &m : row_members(f.field)) rows_of[m].push_back(std::string("followed ") + f.field.key);
  for (const ReconfigField &f : oriel_ns::reconfig_fixed_fields())
    for (const auto &m : row_members(f)) rows_of[m].push_back(std::string("fixed ") + f.key);
  for (const oriel_ns::UnreadField &f : oriel_ns::reconfig_unread_fields())
    rows_of[{f.offset, f.size}].push_back(std::string("unread ") + f.name);
  const std::vector<Member> members = record_members();
  size_t rows = 0;
  for (const Member &m : members) {
    const std::vector<std::string> &in = rows_of[{m.offset, m.size}];
    std::string lists;
    for (const std::string &row : in) lists += " [" + row + "]";
    EXPECT_EQ(in.size(), 1u) << m.name << " is in" << (in.empty() ? " no list" : lists);
    rows += in.size();
  }
  size_t row_count = 0;
  for (const auto &entry : rows_of) row_count += entry.second.size();
  EXPECT_EQ(row_count, rows) << "a row stands for no whole field of the record";
}

// An encoder to offer a changed record to.
struct Opened {
  const char *what;
  const char *tune;
  int rc_method, vbv;
  void (*adjust)(oriel_param &);
};
const Opened kAbrWithVbv{"average bitrate with a VBV", "zerolatency", ORIEL_RC_ABR, 300, nullptr};
const Opened kAbr{"average bitrate without a VBV", "zerolatency", ORIEL_RC_ABR, 0, nullptr};
const Opened kConstantQp{"constant QP", "zerolatency", ORIEL_RC_CQP, 0, nullptr};
const Opened kCrfWithVbv{"CRF with a VBV", "zerolatency", ORIEL_RC_CRF, 300, nullptr};
const Opened kCrf{"CRF without a VBV", "zerolatency", ORIEL_RC_CRF, 0, nullptr};
const Opened kVfr{"vfr", "zerolatency", ORIEL_RC_ABR, 300, [](oriel_param &p) {
                   p.vfr = 1;
                   p.timebase_num = 1;
                   p.timebase_den = 1000;
                 }};
const Opened kScreen{"meetingScreen", "meetingScreen", ORIEL_RC_ABR, 300, nullptr};
const Opened kScreenConstantQp{"meetingScreen at constant QP", "meetingScreen", ORIEL_RC_CQP, 0, nullptr};
const Opened kCamera{"meetingCamera", "meetingCamera", ORIEL_RC_ABR, 300, nullptr};

// What a running encoder does with a followed field where it does not
// follow it: nothing to say for the targets of another method and the
// clock without vfr, which open does not read either; a refusal naming it
// for what the caller would lose.
enum class Elsewhere { kEverywhereFollowed, kIgnored, kRefused };

// Where each followed key is taken, and what happens to it elsewhere:
// stated here, not read from reconfiguration's table, which must agree.
struct KeyFollowed {
  const char *key;
  const Opened *taken;
  Elsewhere elsewhere;
  std::vector<const Opened *> not_taken;
};
const KeyFollowed kFollowed[] = {
    {"fr", &kAbrWithVbv, Elsewhere::kEverywhereFollowed, {}},
    {"vfr", &kAbrWithVbv, Elsewhere::kEverywhereFollowed, {}},
    {"timebase", &kVfr, Elsewhere::kIgnored, {&kAbrWithVbv}},
    {"bitrate", &kAbr, Elsewhere::kIgnored, {&kConstantQp}},
    // Without a maximum rate or a bitrate, a buffer alone runs no VBV.
    {"vbv-maxrate", &kAbrWithVbv, Elsewhere::kRefused, {&kCrf}},
    {"vbv-bufsize", &kAbrWithVbv, Elsewhere::kRefused, {&kCrf}},
    {"crf", &kCrfWithVbv, Elsewhere::kIgnored, {&kAbrWithVbv}},
    {"crf-max", &kCrfWithVbv, Elsewhere::kIgnored, {&kAbrWithVbv}},
    {"crf-min", &kCrfWithVbv, Elsewhere::kIgnored, {&kAbrWithVbv}},
    {"qp", &kConstantQp, Elsewhere::kIgnored, {&kAbrWithVbv}},
    {"rate-tolerance", &kAbrWithVbv, Elsewhere::kEverywhereFollowed, {}},
    {"qpmin", &kAbrWithVbv, Elsewhere::kEverywhereFollowed, {}},
    {"qpmax", &kAbrWithVbv, Elsewhere::kEverywhereFollowed, {}},
    {"qpmin_i", &kAbrWithVbv, Elsewhere::kEverywhereFollowed, {}},
    {"qpmax_i", &kAbrWithVbv, Elsewhere::kEverywhereFollowed, {}},
    {"qpmin-flat", &kScreen, Elsewhere::kRefused, {&kCamera}},
    {"qpmin-cplx", &kScreen, Elsewhere::kRefused, {&kCamera}},
    {"aqcost-thres", &kAbrWithVbv, Elsewhere::kEverywhereFollowed, {}},
    {"aq-mode", &kAbrWithVbv, Elsewhere::kEverywhereFollowed, {}},
    {"aq-strength", &kAbrWithVbv, Elsewhere::kEverywhereFollowed, {}},
    // Constant QP codes the screen tools whatever the selector says.
    {"fine-tune", &kScreen, Elsewhere::kRefused, {&kCamera, &kScreenConstantQp}},
    {"preset", &kScreen, Elsewhere::kRefused, {&kCamera, &kScreenConstantQp}},
};

// Another value for the field, one a running encoder can take.
void change_field(const ReconfigField &f, oriel_param &p) {
  switch (f.kind) {
    case FieldKind::kInt:
      p.*f.value += p.*f.value > 1 ? -1 : 1;
      return;
    case FieldKind::kFraction:
      p.*f.value += 1;
      return;
    case FieldKind::kFloat:
      p.*f.float_value += 1;
      return;
    case FieldKind::kDouble:
      p.*f.double_value += 1;
      return;
    case FieldKind::kText:
      std::snprintf(p.*f.text, ORIEL_TUNE_SIZE, "%s",
                    std::strcmp(p.*f.text, "meetingCamera") == 0 ? "zerolatency" : "meetingCamera");
      return;
    case FieldKind::kRateMethod:
      p.*f.value = p.*f.value == ORIEL_RC_CRF ? ORIEL_RC_ABR : ORIEL_RC_CRF;
      return;
  }
}

bool same_value(const ReconfigField &f, const oriel_param &a, const oriel_param &b) {
  switch (f.kind) {
    case FieldKind::kInt:
    case FieldKind::kRateMethod:
      return a.*f.value == b.*f.value;
    case FieldKind::kFraction:
      return a.*f.value == b.*f.value && a.*f.denominator == b.*f.denominator;
    case FieldKind::kFloat:
      return a.*f.float_value == b.*f.float_value;
    case FieldKind::kDouble:
      return a.*f.double_value == b.*f.double_value;
    case FieldKind::kText:
      return std::strncmp(a.*f.text, b.*f.text, ORIEL_TUNE_SIZE) == 0;
  }
  return false;
}

// Each followed field changed alone is taken into the pending record and
// named in the one info line where the key above says it is followed, and
// elsewhere left as it was: refused with a warning naming it, or read as
// nothing to change.
TEST(PipelineReconfigFields, EachFollowedFieldChangedAloneIsTakenAndLogged) {
  std::set<std::string> stated;
  for (const KeyFollowed &k : kFollowed) stated.insert(k.key);
  for (const oriel_ns::FollowedField &f : oriel_ns::reconfig_followed_fields()) {
    SCOPED_TRACE(f.field.key);
    ASSERT_EQ(stated.erase(f.field.key), 1u) << "no expectation for this key";
    const KeyFollowed &k = *std::find_if(std::begin(kFollowed), std::end(kFollowed),
                                         [&f](const KeyFollowed &e) { return std::strcmp(e.key, f.field.key) == 0; });
    std::vector<const Opened *> opened = {k.taken};
    opened.insert(opened.end(), k.not_taken.begin(), k.not_taken.end());
    for (const Opened *s : opened) {
      SCOPED_TRACE(s->what);
      Running r(s->tune, s->rc_method, s->vbv, 1, 300, 23, -1, s->adjust);
      ASSERT_NE(r.encoder, nullptr);
      r.encode_one();
      const oriel_param before = r.pending();
      change_field(f.field, *r.param);
      r.encoder->current_params->log_level = ORIEL_LOG_INFO;
      r.log.clear();
      const int32_t answer = r.reconfig();
      std::string log;
      for (const std::string &line : r.log) log += line;
      const bool named = log.find(std::string(" ") + f.field.key + " ") != std::string::npos;
      if (s == k.taken) {
        EXPECT_EQ(answer, 0);
        EXPECT_TRUE(same_value(f.field, r.pending(), *r.param));
        EXPECT_EQ(log.rfind("2:reconfig: ", 0), 0u) << log;
        EXPECT_TRUE(named) << log;
      } else {
        EXPECT_EQ(answer, k.elsewhere == Elsewhere::kRefused ? 1 : 0);
        EXPECT_TRUE(same_value(f.field, r.pending(), before));
        EXPECT_EQ(oriel_encoder_reconfig_pending(r.encoder), 0);
        EXPECT_EQ(log.rfind("1:reconfig refused", 0) == 0, k.elsewhere == Elsewhere::kRefused) << log;
        EXPECT_EQ(named, k.elsewhere == Elsewhere::kRefused) << log;
      }
    }
  }
  EXPECT_TRUE(stated.empty()) << "a key no longer followed: " << *stated.begin();
}

// Each setting that open brings into range (the range table's clamps) and
// a VBV buffer that open raises to one frame: given back unchanged, it
// stands for what open used, and a reconfiguration beside it changes
// nothing of it; given anew outside its range, it is refused, named.
TEST(PipelineReconfigFields, WhatOpenClampedStaysClampedAndANewValueOutsideIsRefused) {
  const Opened *const where[] = {&kAbrWithVbv, &kCrfWithVbv, &kConstantQp};
  for (const oriel_ns::SettingRange &s : oriel_ns::setting_ranges()) {
    if (s.place != oriel_ns::SettingRange::kRecord || s.action != oriel_ns::SettingRange::kClamp) continue;
    SCOPED_TRACE(s.key);
    const double beyond = s.type == oriel_ns::SettingRange::kInt ? double(INT32_MAX) : double(FLT_MAX);
    const double step = s.high < beyond ? 1 : -1, edge = s.high < beyond ? s.high : s.low;
    // Where open reads it: the first method under which the table uses it.
    const Opened *opened = nullptr;
    for (const Opened *o : where) {
      Running probe(o->tune, o->rc_method, o->vbv, 1, 300, 23, -1, o->adjust);
      if (!s.used || s.used(probe.current())) {
        opened = o;
        break;
      }
    }
    ASSERT_NE(opened, nullptr);
    Running r(opened->tune, opened->rc_method, opened->vbv, 1, 300, 23, -1,
              [&s, edge, step](oriel_param &p) { s.write(p, edge + step); });
    ASSERT_NE(r.encoder, nullptr);
    r.encode_one();
    const double used = s.read(r.pending());
    r.param->rate_tolerance = 2;
    r.encoder->current_params->log_level = ORIEL_LOG_INFO;
    r.log.clear();
    EXPECT_EQ(r.reconfig(), 0);
    ASSERT_FALSE(r.log.empty());
    EXPECT_EQ(r.log[0], "2:reconfig: rate-tolerance 1 -> 2\n");
    EXPECT_EQ(s.read(r.pending()), used);
    r.encode_one();
    s.write(*r.param, edge + 2 * step);
    r.encoder->current_params->log_level = ORIEL_LOG_WARNING;
    r.log.clear();
    EXPECT_EQ(r.reconfig(), 1);
    ASSERT_FALSE(r.log.empty());
    EXPECT_EQ(r.log[0].rfind("1:reconfig refused", 0), 0u) << r.log[0];
    EXPECT_NE(r.log[0].find(std::string(" ") + s.key + " "), std::string::npos) << r.log[0];
    EXPECT_EQ(s.read(r.pending()), used);
  }
  SCOPED_TRACE("vbv-bufsize below one frame");
  Running r("zerolatency", ORIEL_RC_ABR, 300, 1, 300, 23, 5);
  ASSERT_NE(r.encoder, nullptr);
  ASSERT_EQ(r.pending().vbv_bufsize, 10);
  r.param->rate_tolerance = 2;
  r.encoder->current_params->log_level = ORIEL_LOG_INFO;
  r.log.clear();
  EXPECT_EQ(r.reconfig(), 0);
  EXPECT_EQ(r.log, std::vector<std::string>{"2:reconfig: rate-tolerance 1 -> 2\n"});
  EXPECT_EQ(r.pending().vbv_bufsize, 10);
}

// Each fixed field changed alone since open refuses the record, named in
// the one warning; nothing of the record is taken.
TEST(PipelineReconfigFields, EachFixedFieldChangedAloneIsRefusedAndNamed) {
  for (const ReconfigField &f : oriel_ns::reconfig_fixed_fields()) {
    SCOPED_TRACE(f.key);
    Running r("zerolatency", ORIEL_RC_ABR, 300);
    ASSERT_NE(r.encoder, nullptr);
    r.encode_one();
    const oriel_param before = r.pending();
    change_field(f, *r.param);
    r.encoder->current_params->log_level = ORIEL_LOG_WARNING;
    r.log.clear();
    EXPECT_EQ(r.reconfig(), 1);
    EXPECT_EQ(std::memcmp(&r.pending(), &before, sizeof before), 0);
    ASSERT_EQ(r.log.size(), 1u);
    EXPECT_EQ(r.log[0].rfind("1:reconfig refused", 0), 0u) << r.log[0];
    // The method is named as the method: under another one the record reads otherwise.
    const std::string named = f.kind == FieldKind::kRateMethod ? "the rate-control method cannot change"
                                                               : std::string(f.key) + " ";
    EXPECT_NE(r.log[0].find(named), std::string::npos) << r.log[0];
  }
}

// A field reconfiguration never reads, changed alone, is a record with no
// change: answered as an unchanged record, the pending record as it was.
// Pointers are changed to ones that cannot be followed.
TEST(PipelineReconfigFields, EachUnreadFieldChangedAloneChangesNothing) {
  for (const oriel_ns::UnreadField &f : oriel_ns::reconfig_unread_fields()) {
    SCOPED_TRACE(f.name);
    Running r("meetingScreen", ORIEL_RC_ABR, 300);
    ASSERT_NE(r.encoder, nullptr);
    r.encode_one();
    const oriel_param before = r.pending();
    unsigned char *bytes = reinterpret_cast<unsigned char *>(r.param) + f.offset;
    for (size_t i = 0; i < f.size; i++) bytes[i] ^= 0x5a;
    EXPECT_EQ(r.reconfig(), 0);
    EXPECT_EQ(r.reconfig(), 1);  // the second unchanged record
    for (size_t i = 0; i < f.size; i++) bytes[i] ^= 0x5a;
    EXPECT_EQ(std::memcmp(&r.pending(), &before, sizeof before), 0);
    EXPECT_EQ(oriel_encoder_reconfig_pending(r.encoder), 0);
  }
}

}  // namespace
