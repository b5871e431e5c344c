// Per-frame squared error and PSNR, the per-frame log line and the
// end-of-stream summary. Kept only when the log level is debug or more.
#ifndef ORIEL_STATS_H
#define ORIEL_STATS_H

#include <cstdint>

#include "oriel.h"

namespace oriel_ns {

struct EncStats {
  const oriel_param *param = nullptr;  // the encoder's working record, set at open
  double bits_by_type[3] = {};  // by slice type: 0 P, 1 B, 2 I
  uint64_t frames_by_type[3] = {};
  uint64_t ssd[3] = {};  // last collected frame, per plane Y, U, V
  double psnr_sum[3][3] = {};  // [slice type][plane]
  int32_t logged_by_type[3] = {};
};

// Plane views of one frame: Y, U, V origins and strides.
struct StatsPlanes {
  const uint8_t *plane[3];
  int32_t stride[3];
};

// What the per-frame line reports of the collected frame.
struct StatsFrameInfo {
  int32_t frame_index;  // 0 for the first frame, whose bits include SPS and PPS
  int32_t coded_index;
  int32_t poc;
  int32_t qp;
  int32_t qp_aq;
  int32_t init_qp;
  int32_t scene_cut;
  int64_t encode_start_us;
  int64_t encode_end_us;
  const int32_t *ref_pocs[2];  // POCs of reference list 0 and 1
  int32_t ref_count[2];
};

uint64_t plane_ssd(const uint8_t *source, const uint8_t *recon, int32_t source_stride, int32_t recon_stride,
                   int32_t width, int32_t height);

// Fills stats.ssd for a 4:2:0 picture of stats.param's size.
void stats_frame_ssd(EncStats &stats, const StatsPlanes &source, const StatsPlanes &recon);

// Accumulates one collected frame and logs its line. headers are the encoder's
// header NAL entries, indexed by NAL unit type (SPS 7, PPS 8).
void stats_frame_log(EncStats &stats, const StatsFrameInfo &frame, const EncOutput &output, const NalEntry *headers);

void stats_summary(const EncStats &stats);

}  // namespace oriel_ns

#endif
