// A lookahead over a small picture with a caller's view of the frame pipeline:
// push pictures, pull decided frames, release them when coded.
#ifndef ORIEL_TESTS_LOOKAHEAD_TEST_SUPPORT_H
#define ORIEL_TESTS_LOOKAHEAD_TEST_SUPPORT_H

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "encoder/common/dsp.h"
#include "encoder/mv_cost.h"
#include "encoder/frame.h"
#include "encoder/geometry.h"
#include "encoder/lookahead.h"
#include "encoder/lowres.h"
#include "encoder/oriel.h"
#include "encoder/param_sets.h"
#include "encoder/ratecontrol.h"
#include "encoder/thread.h"
#include "encoder/tool_config.h"
#include "encoder/tune.h"
#include "encoder/validate.h"
#include "log_lines.h"

namespace oriel_ns {

struct LookaheadSettings {
  int32_t keyint = 250;
  int32_t lh_length = 0, lh_delay = 0, lh_output = 1, mbtree_length = 0;
  int32_t workers = 0;      // pool workers; 0 = no pool
  int32_t lh_threads = -1;  // LHThreads; -1: as many as workers
  int32_t copy_input = 1;
  int32_t rc_method = ORIEL_RC_ABR;  // the lookahead estimates every macroblock unless it is CRF without VBV
  int32_t mbtree = 0;
  int32_t timebase_num = 1, timebase_den = 25, fps_num = 25, fps_den = 1;
  int32_t width = 64, height = 48;
  int32_t bitrate = 0;  // kbit/s; when set, a rate control for the QP estimate
  // When set, the tools of this tune at this preset, under the fields above.
  const char *tune = nullptr;
  int32_t preset = 0;
};

class LookaheadHarness {
 public:
  explicit LookaheadHarness(const LookaheadSettings &s = {})
      : param(oriel_param_alloc()), luma(s.width * s.height), chroma(2, std::vector<uint8_t>(s.width * s.height / 4)) {
    oriel_param_default(param);
    param->width = s.width;
    param->height = s.height;
    param->keyint = s.keyint;
    param->timebase_num = s.timebase_num;
    param->timebase_den = s.timebase_den;
    param->fps_num = s.fps_num;
    param->fps_den = s.fps_den;
    param->log_level = ORIEL_LOG_DEBUG;
    param->log_callback = capture_log_lines;
    param->log_user = &log;
    param->rc_method = s.rc_method;
    if (s.tune) {
      param->preset = s.preset;
      oriel_param_apply_preset(param);
      std::snprintf(param->tune, sizeof param->tune, "%s", s.tune);
      apply_tune(*param, ValidationScope{param, &sps, (s.width + 15) / 16, (s.height + 15) / 16});
    }
    EncToolConfig *cfg = param->cfg;
    cfg->LHLength = s.lh_length;
    cfg->LHDelay = s.lh_delay;
    cfg->LHOutput = s.lh_output;
    cfg->MbtreeLength = s.mbtree_length;
    cfg->LHThreads = s.lh_threads >= 0 ? s.lh_threads : s.workers;
    cfg->Mbtree = s.mbtree;
    cfg->CopyInput = s.copy_input;
    cfg->MvRange = 512;  // what validation gives a small picture's level
    dsp_table_build_once(param);
    mv_cost_tables_init(&mv_costs, param);
    geometry = std::make_unique<EncSizeAndPos>(s.width, s.height, s.width / 2, s.height / 2);
    if (s.workers) {
      pool = pool_create(s.workers);
    }
    if (s.bitrate) {
      param->bitrate = s.bitrate;
      rate_control = ratecontrol_init(param, geometry.get(), &sps);
    }
    la = std::make_unique<EncLookahead>(geometry.get(), param, mv_costs.mv_row[EncLookahead::kQp], rate_control, pool);
    if (pool) {
      pool_add_provider(pool, la.get());
      pool_start(pool);
    }
    for (size_t i = 0; i < luma.size(); i++) luma[i] = static_cast<uint8_t>(i * 7 + i / s.width * 3);
  }
  ~LookaheadHarness() {
    lookahead_stop(la.get());
    if (pool) pool_stop(pool);
    la.reset();
    if (rate_control) ratecontrol_destroy(rate_control);
    pool_destroy(pool);
    mv_cost_tables_free(&mv_costs);
    oriel_param_free(param);
  }
  void push(int32_t type, int64_t pts) {
    EncPicture picture{};
    picture.type_request = type;
    picture.pts = pts;
    picture.plane[0] = luma.data();
    picture.plane[1] = chroma[0].data();
    picture.plane[2] = chroma[1].data();
    picture.stride[0] = param->width;
    picture.stride[1] = picture.stride[2] = param->width / 2;
    lookahead_push(la.get(), &picture);
  }
  void end_of_input() { lookahead_push(la.get(), nullptr); }
  InputFrame *pull() { return pool ? lookahead_pull_threaded(la.get()) : lookahead_pull_inline(la.get()); }
  // What the frame pipeline does once a frame is coded.
  static void release(InputFrame *frame) { frame->busy[0] = 0; }

  oriel_param *param;
  MvCostTable mv_costs{};
  std::vector<std::string> log;
  std::vector<uint8_t> luma;
  std::vector<std::vector<uint8_t>> chroma;
  std::unique_ptr<EncSizeAndPos> geometry;
  ThreadPool *pool = nullptr;
  SeqParamSet sps{};
  RateControl *rate_control = nullptr;
  std::unique_ptr<EncLookahead> la;
};

}  // namespace oriel_ns

#endif
