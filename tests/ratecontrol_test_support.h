// Synthetic frames for the rate-control tests: fixed lowres costs and a bit
// feed that follows bits = k x cost / qscale.
#ifndef ORIEL_TESTS_RATECONTROL_TEST_SUPPORT_H
#define ORIEL_TESTS_RATECONTROL_TEST_SUPPORT_H

#include <string>
#include <vector>

#include "encoder/geometry.h"
#include "encoder/lowres.h"
#include "encoder/oriel.h"
#include "encoder/param_sets.h"
#include "encoder/ratecontrol.h"
#include "encoder/tool_config.h"
#include "log_lines.h"

namespace oriel_ns {

// A parameter record for a 320x192 picture (240 macroblocks) at 30 fps, High
// profile at level 4.1, with its geometry and sequence parameter set.
class RcParam {
 public:
  RcParam() : param(oriel_param_alloc()), geometry(320, 192, 160, 96) {
    oriel_param_default(param);
    param->width = 320;
    param->height = 192;
    param->fps_num = 30;
    param->fps_den = 1;
    param->timebase_num = 1;
    param->timebase_den = 30;
    param->keyint = 60;
    param->log_level = ORIEL_LOG_DEBUG;
    param->log_callback = capture_log_lines;
    param->log_user = &log;
    param->cfg->LevelIdc = 41;
    sps.profile_idc = 100;
  }
  ~RcParam() { oriel_param_free(param); }
  RateControl *open() { return ratecontrol_init(param, &geometry, &sps); }
  oriel_param *param;
  EncSizeAndPos geometry;
  SeqParamSet sps{};
  std::vector<std::string> log;
};

constexpr int kMbWidth = 20, kMbHeight = 12, kMbCount = kMbWidth * kMbHeight;

// One source frame with its lowres costs and its reconstruction's records.
class SyntheticFrame {
 public:
  SyntheticFrame() : intra_rows(kMbHeight), inter_rows(kMbHeight), bits(kMbHeight), qp(kMbHeight), qscale(kMbHeight),
                     cost(kMbHeight) {
    lowres.row_costs[0][0] = intra_rows.data();
    lowres.row_costs[1][0] = inter_rows.data();
    frame.sums = &sums;
    frame.rows = {bits.data(), qp.data(), qscale.data(), cost.data()};
    frame.lowres = &lowres;
  }
  // Costs per macroblock; the totals and row sums follow.
  void set_costs(int32_t intra_per_mb, int32_t inter_per_mb) {
    for (int d = 0; d < 2; d++) {
      const int32_t per_mb = d ? inter_per_mb : intra_per_mb;
      lowres.totals[d][0] = lowres.totals_aq[d][0] = per_mb * kMbCount;
      for (int32_t &row : d ? inter_rows : intra_rows) row = per_mb * kMbWidth;
    }
    lowres.chosen_cost = inter_per_mb * kMbCount;
  }
  void set_picture(int32_t index, int32_t keyint) {
    const int32_t since_idr = index % keyint;
    frame.index = index;
    frame.frame_num = since_idr;
    frame.poc = 2 * since_idr;
    frame.slice_type = since_idr == 0 ? ORIEL_SLICE_I : ORIEL_SLICE_P;
    frame.keyframe = since_idr == 0;
    frame.ref_count_since_idr = since_idr;
    frame.has_ref = since_idr != 0;
    frame.ref_poc = frame.poc - 2;
    frame.duration = 2;
  }
  // What the row control would have summed when every row ends at the frame QP.
  void finish_rows(float frame_qp) { sums.qp_sum_rows = frame_qp * kMbCount; }

  ComLowres lowres{};
  RcSums sums{};
  RcFrame frame{};
  std::vector<int32_t> intra_rows, inter_rows, bits;
  std::vector<float> qp, qscale;
  std::vector<int32_t> cost;
};

// bits = k x cost / qscale, with a repeatable +-noise share.
inline int64_t synthetic_bits(double k, int32_t cost, int32_t qp, int32_t index, double noise) {
  const double wobble = 1 + noise * (((index * 7919) % 200) / 100.0 - 1);
  return static_cast<int64_t>(k * cost / qp_to_qscale(static_cast<float>(qp)) * wobble);
}

}  // namespace oriel_ns

#endif
