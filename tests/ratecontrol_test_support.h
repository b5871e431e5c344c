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
                     cost(kMbHeight), ref_bits(kMbHeight), ref_qp(kMbHeight), ref_qscale(kMbHeight), ref_cost(kMbHeight) {
    lowres.row_costs[0][0] = intra_rows.data();
    lowres.row_costs[1][0] = inter_rows.data();
    frame.sums = &sums;
    frame.rows = {bits.data(), qp.data(), qscale.data(), cost.data()};
    // A reference that recorded nothing per row unless a test fills it.
    frame.ref_rows = {ref_bits.data(), ref_qp.data(), ref_qscale.data(), ref_cost.data()};
    frame.ref_slice_type = ORIEL_SLICE_P;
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
    lowres.chosen_rows = since_idr == 0 ? intra_rows.data() : inter_rows.data();
    frame.keyframe = since_idr == 0;
    frame.ref_count_since_idr = since_idr;
    frame.has_ref = since_idr != 0;
    frame.ref_poc = frame.poc - 2;
    frame.duration = 2;
  }
  // Codes the frame through the row control, the bits spread evenly over the
  // macroblocks, each at the QP of the moment, then updates the frame.
  void finish(RateControl *rc, int64_t bits) {
    for (int32_t i = 0; i < kMbCount; i++) {
      const int32_t share = static_cast<int32_t>(bits * (i + 1) / kMbCount - bits * i / kMbCount);
      ratecontrol_row_update(rc, frame, i % kMbWidth, i / kMbWidth, share, static_cast<int32_t>(sums.mb_qp + 0.5f));
    }
    ratecontrol_frame_update(rc, frame, bits);
  }

  ComLowres lowres{};
  RcSums sums{};
  RcFrame frame{};
  std::vector<int32_t> intra_rows, inter_rows, bits;
  std::vector<float> qp, qscale;
  std::vector<int32_t> cost;
  std::vector<int32_t> ref_bits;
  std::vector<float> ref_qp, ref_qscale;
  std::vector<int32_t> ref_cost;
};

// bits = k x cost / qscale, with a repeatable +-noise share.
inline int64_t synthetic_bits(double k, int32_t cost, int32_t qp, int32_t index, double noise) {
  const double wobble = 1 + noise * (((index * 7919) % 200) / 100.0 - 1);
  return static_cast<int64_t>(k * cost / qp_to_qscale(static_cast<float>(qp)) * wobble);
}

}  // namespace oriel_ns

#endif
