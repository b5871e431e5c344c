// Sequence and picture parameter sets: filled from the parameter record and
// written as NAL units 7 and 8. The encoder keeps one of each, identifier 0.
#ifndef ORIEL_PARAM_SETS_H
#define ORIEL_PARAM_SETS_H

#include <cstdint>

#include "bitwriter.h"
#include "oriel.h"

namespace oriel_ns {

struct SeqParamSet {
  int32_t seq_parameter_set_id;
  int32_t profile_idc;
  int32_t level_idc;
  int32_t constraint_set0_flag;
  int32_t constraint_set1_flag;
  int32_t constraint_set2_flag;
  int32_t constraint_set3_flag;
  int32_t log2_max_frame_num;
  int32_t pic_order_cnt_type;
  int32_t log2_max_pic_order_cnt_lsb;
  int32_t max_num_ref_frames;
  int32_t gaps_in_frame_num_value_allowed_flag;
  int32_t pic_width_in_mbs;
  int32_t pic_height_in_map_units;
  int32_t frame_cropping_flag;
  int32_t vui_parameters_present_flag;
  int32_t video_full_range_flag;
  int32_t colour_primaries;
  int32_t transfer_characteristics;
  int32_t matrix_coefficients;
  int32_t video_signal_type_present_flag;
  int32_t video_format;
  int32_t colour_description_present_flag;
  int32_t timing_info_present_flag;
  int32_t num_units_in_tick;
  int32_t time_scale;
  int32_t fixed_frame_rate_flag;
  int32_t bitstream_restriction_flag;
  int32_t motion_vectors_over_pic_boundaries_flag;
  int32_t max_bytes_per_pic_denom;
  int32_t max_bits_per_mb_denom;
  int32_t log2_max_mv_length_horizontal;
  int32_t log2_max_mv_length_vertical;
  int32_t max_dec_frame_buffering;
  int32_t max_num_reorder_frames;
  int32_t frame_crop_left_offset;  // luma samples
  int32_t frame_crop_right_offset;
  int32_t frame_crop_top_offset;
  int32_t frame_crop_bottom_offset;
  int32_t chroma_format_idc;
  int32_t qpprime_y_zero_transform_bypass_flag;  // always 0: nothing is coded lossless
};

struct PicParamSet {
  int32_t pic_parameter_set_id;
  int32_t seq_parameter_set_id;
  int32_t entropy_coding_mode_flag;
  int32_t bottom_field_pic_order_in_frame_present_flag;
  int32_t num_slice_groups;
  int32_t num_ref_idx_l0_default_active;
  int32_t num_ref_idx_l1_default_active;
  int32_t weighted_pred_flag;
  int32_t weighted_bipred_idc;
  int32_t pic_init_qp;
  int32_t pic_init_qs;
  int32_t chroma_qp_index_offset;
  int32_t deblocking_filter_control_present_flag;
  int32_t constrained_intra_pred_flag;
  int32_t redundant_pic_cnt_present_flag;
  int32_t transform_8x8_mode_flag;
};

// The reference pictures the SPS declares (max_num_ref_frames): the
// reference lists hold no more, whatever Ref asks.
int32_t sps_reference_count(const oriel_param *param);
void sps_fill(SeqParamSet *sps, const oriel_param *param);
void pps_fill(PicParamSet *pps, const SeqParamSet *sps, const oriel_param *param);

// Each resets the writer and leaves one finished NAL unit in it, described by entry.
void sps_write(BitWriter *w, NalEntry *entry, const SeqParamSet *sps);
void pps_write(BitWriter *w, NalEntry *entry, const PicParamSet *pps);

}  // namespace oriel_ns

#endif
