#include <gtest/gtest.h>

#include <vector>

#include "encoder.h"
#include "oracle/oracle.h"
#include "pipeline_support.h"
#include "tool_config.h"

namespace {

// An open encoder with a second record the test edits for reconfiguration.
struct Running {
  oriel_param *param = oriel_param_alloc();
  oriel_param *next = oriel_param_alloc();
  oriel_encoder *encoder = nullptr;
  oriel_ns::EncToolConfig *const spare_cfg = next->cfg;  // next's own block, freed with it
  std::vector<uint8_t> stream;
  int index = 0;

  Running(const char *tune, int rc_method, int vbv, int frame_threads = 1) {
    oriel_param_default(param);
    std::snprintf(param->tune, sizeof param->tune, "%s", tune);
    param->width = 64;
    param->height = 48;
    param->fps_num = 30;
    param->rc_method = rc_method;
    param->bitrate = 300;
    param->crf = 23;
    param->vbv_maxrate = vbv;
    param->vbv_bufsize = 2 * vbv;
    param->frame_threads = frame_threads;
    param->log_level = -1;
    encoder = oriel_encoder_open(param);
    if (!encoder) return;
    // Starts equal to what the encoder holds, sharing the tool block like
    // every copy of the caller's record.
    *next = *encoder->pending_params;
    NalEntry *headers;
    int32_t count;
    oriel_encoder_headers(encoder, &headers, &count);
    keep_nals(headers, count);
  }
  ~Running() {
    oriel_encoder_close(encoder);
    next->cfg = spare_cfg;
    oriel_param_free(next);
    oriel_param_free(param);
  }
  int32_t reconfig() { return oriel_encoder_reconfig(encoder, next); }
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
  void keep(const EncOutput &out) { keep_nals(out.nals, out.nal_count); }
  const oriel_param &current() const { return *encoder->current_params; }
  const oriel_param &pending() const { return *encoder->pending_params; }
};

TEST(PipelineReconfig, RatesAreTakenOnlyWithVbvOnBothSides) {
  struct Case {
    const char *what;
    int rc_method, vbv, next_vbv;
    bool taken;
  };
  const Case cases[] = {
      {"ABR with VBV", 1, 4000, 4000, true},
      {"ABR, new record without VBV", 1, 4000, 0, false},
      {"CRF with VBV", 3, 4000, 4000, true},
      {"CRF without VBV", 3, 0, 0, false},
  };
  for (const Case &c : cases) {
    Running r("zerolatency", c.rc_method, c.vbv);
    ASSERT_NE(r.encoder, nullptr) << c.what;
    r.next->vbv_maxrate = c.next_vbv;
    r.next->vbv_bufsize = 2 * c.next_vbv;
    r.next->bitrate = 500;
    r.next->crf = 28;
    EXPECT_EQ(r.reconfig(), 0) << c.what;
    const bool taken = c.rc_method == 1 ? r.pending().bitrate == 500 : r.pending().crf == 28.0f;
    EXPECT_EQ(taken, c.taken) << c.what;
    EXPECT_EQ(r.encoder->reconfig_pending, c.taken) << c.what;
  }
}

TEST(PipelineReconfig, SecondChangeWaitsForTheFirstToApply) {
  Running r("zerolatency", 1, 4000);
  ASSERT_NE(r.encoder, nullptr);
  r.next->bitrate = 500;
  EXPECT_EQ(r.reconfig(), 0);
  r.next->bitrate = 600;
  EXPECT_EQ(r.reconfig(), 1);
  EXPECT_EQ(r.pending().bitrate, 500);
  r.encode_one();
  EXPECT_EQ(r.current().bitrate, 500);
  EXPECT_FALSE(r.encoder->reconfig_pending);
  EXPECT_EQ(r.reconfig(), 0);
}

TEST(PipelineReconfig, UnchangedRecordIsTakenOnce) {
  Running r("zerolatency", 1, 4000);
  ASSERT_NE(r.encoder, nullptr);
  EXPECT_EQ(r.reconfig(), 0);
  EXPECT_EQ(r.reconfig(), 1);
  EXPECT_EQ(oriel_encoder_reconfig(nullptr, r.next), 1);
  EXPECT_EQ(oriel_encoder_reconfig(r.encoder, nullptr), 1);
}

TEST(PipelineReconfig, ScreenFineTuneRetunesAtOnce) {
  Running r("meetingScreen", 1, 0);
  ASSERT_NE(r.encoder, nullptr);
  r.next->fine_tune = 1;
  EXPECT_EQ(r.reconfig(), 0);
  EXPECT_EQ(r.param->cfg->Trellis, 0);
  EXPECT_EQ(r.param->cfg->RefMaskCostTh1, 1500);  // camera tool set
  EXPECT_TRUE(r.encoder->reconfig_pending);
}

// The new record reaches the frames started after it while frame threads
// are still coding earlier ones.
TEST(PipelineReconfig, AppliedWhileFrameThreadsRun) {
  Running r("meetingRecord", 1, 4000, 4);
  ASSERT_NE(r.encoder, nullptr);
  for (int i = 0; i < 6; i++) r.encode_one();
  r.next->bitrate = 800;
  r.next->vbv_maxrate = 8000;
  r.next->vbv_bufsize = 16000;
  EXPECT_EQ(r.reconfig(), 0);
  for (int i = 0; i < 6; i++) r.encode_one();
  EXPECT_EQ(r.current().bitrate, 800);
  EXPECT_EQ(r.current().vbv_maxrate, 8000);
  r.drain();
  const oracle::Decoded d = oracle::decode_annexb(r.stream.data(), r.stream.size());
  EXPECT_TRUE(d.clean()) << d.report();
  EXPECT_EQ(d.pictures.size(), 12u);
}

// Changes keep arriving while lookahead workers decide on later pictures and
// four frame threads code earlier ones: the copies of the record must not
// race with their reads (the thread-sanitizer build reports any that do).
TEST(PipelineReconfig, RepeatedWhileLookaheadWorkersAndFrameThreadsRun) {
  Running r("meetingRecord", 1, 4000, 4);
  ASSERT_NE(r.encoder, nullptr);
  ASSERT_GT(r.encoder->tool_config->LHThreads, 0);
  constexpr int kFrames = 48;
  for (int i = 0; i < kFrames; i++) {
    r.next->bitrate = 300 + 100 * (i % 3);
    r.next->fps_num = i % 2 ? 25 : 30;
    r.reconfig();  // refused while the previous change waits for a frame encoder
    r.encode_one();
  }
  r.drain();
  EXPECT_EQ(r.current().bitrate, 300 + 100 * ((kFrames - 1) % 3));
  const oracle::Decoded d = oracle::decode_annexb(r.stream.data(), r.stream.size());
  EXPECT_TRUE(d.clean()) << d.report();
  EXPECT_EQ(d.pictures.size(), size_t{kFrames});
}

}  // namespace
