// The H.264 levels (Annex A limits) that validation chooses from.
#ifndef ORIEL_LEVEL_TABLE_H
#define ORIEL_LEVEL_TABLE_H

#include <cstdint>

namespace oriel_ns {

struct LevelLimits {
  uint8_t level_idc;
  uint32_t max_mbps;       // macroblocks per second
  uint32_t max_fs;         // macroblocks per picture
  uint32_t max_dpb_mbs;    // macroblocks in the decoded picture buffer
  uint32_t max_br;         // kbit/s
  uint32_t max_cpb;        // kbit
  uint16_t max_vmv_range;  // vertical motion-vector range, luma samples
  uint8_t max_mvs_per_2mb; // 0: no limit
  uint8_t slice_rate;      // 0: no limit
  uint8_t min_cr;
  uint8_t bipred_8x8;
  uint8_t direct_8x8;
  uint8_t frame_only;
};

// Lowest level first, 1b (level_idc 9) right after 1.0; an all-zero record
// ends the table.
extern const LevelLimits LevelTable[];

// The record with that level_idc, or the terminator when there is none.
const LevelLimits &level_limits(int32_t level_idc);

}  // namespace oriel_ns

#endif
