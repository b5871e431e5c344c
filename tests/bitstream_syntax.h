// Independent readers of the H.264 syntax that the bitstream tests check:
// parameter sets and slice headers, field by field into a name -> value map.
#ifndef ORIEL_TEST_BITSTREAM_SYNTAX_H
#define ORIEL_TEST_BITSTREAM_SYNTAX_H

#include <climits>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "oracle/bit_reader.h"

namespace bitstream_syntax {

using Fields = std::map<std::string, int64_t>;
// INT64_MIN lies outside every value these readers store, so it can stand for a field that is not
// present.
constexpr int64_t absent = INT64_MIN;

// Reads an SPS RBSP by the H.264 syntax, independently of the writer.
inline Fields parse_sps(const std::vector<uint8_t> &rbsp) {
  oracle::BitReader r(rbsp);
  Fields f;
  // The fixed 24-bit start: profile, four constraint flags, four reserved bits and level.
  f["profile_idc"] = r.u(8);
  for (int k = 0; k < 4; k++) f["constraint_set" + std::to_string(k) + "_flag"] = r.u(1);
  f["reserved_zero_4bits"] = r.u(4);
  f["level_idc"] = r.u(8);
  f["seq_parameter_set_id"] = r.ue();
  // This reader takes the high-profile branch for any profile_idc of 100 or more.
  if (f["profile_idc"] >= 100) {
    f["chroma_format_idc"] = r.ue();
    // Present only for 4:4:4 (chroma_format_idc 3).
    if (f["chroma_format_idc"] == 3) f["separate_colour_plane_flag"] = r.u(1);
    f["bit_depth_luma_minus8"] = r.ue();
    f["bit_depth_chroma_minus8"] = r.ue();
    f["qpprime_y_zero_transform_bypass_flag"] = r.u(1);
    f["seq_scaling_matrix_present_flag"] = r.u(1);
  }
  // frame_num is this value plus 4 bits wide in every slice header.
  f["log2_max_frame_num_minus4"] = r.ue();
  f["pic_order_cnt_type"] = r.ue();
  // With POC type 0, each slice header carries an LSB that is this value plus 4 bits wide.
  if (f["pic_order_cnt_type"] == 0) f["log2_max_pic_order_cnt_lsb_minus4"] = r.ue();
  f["max_num_ref_frames"] = r.ue();
  f["gaps_in_frame_num_value_allowed_flag"] = r.u(1);
  f["pic_width_in_mbs_minus1"] = r.ue();
  f["pic_height_in_map_units_minus1"] = r.ue();
  f["frame_mbs_only_flag"] = r.u(1);
  f["direct_8x8_inference_flag"] = r.u(1);
  f["frame_cropping_flag"] = r.u(1);
  // Four offsets follow only when cropping is on, as for the 86x36 test picture.
  if (f["frame_cropping_flag"]) {
    f["frame_crop_left_offset"] = r.ue();
    f["frame_crop_right_offset"] = r.ue();
    f["frame_crop_top_offset"] = r.ue();
    f["frame_crop_bottom_offset"] = r.ue();
  }
  f["vui_parameters_present_flag"] = r.u(1);
  if (f["vui_parameters_present_flag"]) {
    f["aspect_ratio_info_present_flag"] = r.u(1);
    f["overscan_info_present_flag"] = r.u(1);
    f["video_signal_type_present_flag"] = r.u(1);
    if (f["video_signal_type_present_flag"]) {
      f["video_format"] = r.u(3);
      f["video_full_range_flag"] = r.u(1);
      f["colour_description_present_flag"] = r.u(1);
      if (f["colour_description_present_flag"]) {
        f["colour_primaries"] = r.u(8);
        f["transfer_characteristics"] = r.u(8);
        f["matrix_coefficients"] = r.u(8);
      }
    }
    f["chroma_loc_info_present_flag"] = r.u(1);
    f["timing_info_present_flag"] = r.u(1);
    if (f["timing_info_present_flag"]) {
      // These are 32-bit reads, and int64_t holds them without sign trouble.
      f["num_units_in_tick"] = r.u(32);
      f["time_scale"] = r.u(32);
      f["fixed_frame_rate_flag"] = r.u(1);
    }
    f["nal_hrd_parameters_present_flag"] = r.u(1);
    f["vcl_hrd_parameters_present_flag"] = r.u(1);
    f["pic_struct_present_flag"] = r.u(1);
    f["bitstream_restriction_flag"] = r.u(1);
    if (f["bitstream_restriction_flag"]) {
      f["motion_vectors_over_pic_boundaries_flag"] = r.u(1);
      f["max_bytes_per_pic_denom"] = r.ue();
      f["max_bits_per_mb_denom"] = r.ue();
      f["log2_max_mv_length_horizontal"] = r.ue();
      f["log2_max_mv_length_vertical"] = r.ue();
      f["max_num_reorder_frames"] = r.ue();
      f["max_dec_frame_buffering"] = r.ue();
    }
  }
  // 1 only if the reader ends exactly at the RBSP trailing bits, so a field too many or too few,
  // in either the writer or the reader, shows as 0.
  f["trailing_bits_follow"] = r.at_trailing_bits();
  return f;
}

// Reads a PPS RBSP field by field, as parse_sps does.
inline Fields parse_pps(const std::vector<uint8_t> &rbsp) {
  oracle::BitReader r(rbsp);
  Fields f;
  f["pic_parameter_set_id"] = r.ue();
  f["seq_parameter_set_id"] = r.ue();
  f["entropy_coding_mode_flag"] = r.u(1);
  f["bottom_field_pic_order_in_frame_present_flag"] = r.u(1);
  f["num_slice_groups_minus1"] = r.ue();
  f["num_ref_idx_l0_default_active_minus1"] = r.ue();
  f["num_ref_idx_l1_default_active_minus1"] = r.ue();
  f["weighted_pred_flag"] = r.u(1);
  f["weighted_bipred_idc"] = r.u(2);
  f["pic_init_qp_minus26"] = r.se();
  f["pic_init_qs_minus26"] = r.se();
  f["chroma_qp_index_offset"] = r.se();
  f["deblocking_filter_control_present_flag"] = r.u(1);
  f["constrained_intra_pred_flag"] = r.u(1);
  f["redundant_pic_cnt_present_flag"] = r.u(1);
  // The optional High-profile tail exists only when data remains before the trailing bits.
  f["has_8x8_extension"] = !r.at_trailing_bits();
  if (f["has_8x8_extension"]) {
    f["transform_8x8_mode_flag"] = r.u(1);
    f["pic_scaling_matrix_present_flag"] = r.u(1);
    f["second_chroma_qp_index_offset"] = r.se();
  }
  f["trailing_bits_follow"] = r.at_trailing_bits();
  return f;
}

// Slice header up to and including the deblocking fields; needs the SPS and
// PPS fields read by the functions above. List modification entries are kept
// as "mod<i>_idc" and "mod<i>_value".
inline Fields parse_slice_header(const oracle::NalUnit &unit, const Fields &sps, const Fields &pps) {
  oracle::BitReader r(unit.rbsp);
  Fields f;
  const int nal_unit_type = unit.nal_unit_type;
  f["first_mb_in_slice"] = r.ue();
  f["slice_type"] = r.ue();
  const int type = int(f["slice_type"] % 5);  // 0 P, 1 B, 2 I
  f["pic_parameter_set_id"] = r.ue();
  // Needs the SPS field: with log2_max_frame_num_minus4 = 0, the field is 4 bits.
  f["frame_num"] = r.u(int(sps.at("log2_max_frame_num_minus4") + 4));
  // Only IDR slices (NAL type 5) carry idr_pic_id.
  if (nal_unit_type == 5) f["idr_pic_id"] = r.ue();
  if (sps.at("pic_order_cnt_type") == 0)
    f["pic_order_cnt_lsb"] = r.u(int(sps.at("log2_max_pic_order_cnt_lsb_minus4") + 4));
  if (type == 0 || type == 1) {
    f["num_ref_idx_active_override_flag"] = r.u(1);
    if (f["num_ref_idx_active_override_flag"]) f["num_ref_idx_l0_active_minus1"] = r.ue();
  }
  if (type != 2) {
    f["ref_pic_list_modification_flag_l0"] = r.u(1);
    if (f["ref_pic_list_modification_flag_l0"]) {
      // Entries continue until idc 3, and each other idc carries one value. The sequence 0, 2, 3
      // stores mod0_idc 0, mod0_value 2 and mod1_idc 3.
      for (int i = 0;; i++) {
        int64_t idc = r.ue();
        f["mod" + std::to_string(i) + "_idc"] = idc;
        if (idc == 3) break;
        f["mod" + std::to_string(i) + "_value"] = r.ue();
      }
    }
  }
  // Reference marking is present only when nal_ref_idc is nonzero: two flags for an IDR, one for
  // other pictures.
  if (unit.nal_ref_idc != 0) {
    if (nal_unit_type == 5) {
      f["no_output_of_prior_pics_flag"] = r.u(1);
      f["long_term_reference_flag"] = r.u(1);
    } else {
      f["adaptive_ref_pic_marking_mode_flag"] = r.u(1);
    }
  }
  if (pps.at("entropy_coding_mode_flag") && type != 2) f["cabac_init_idc"] = r.ue();
  f["slice_qp_delta"] = r.se();
  if (pps.at("deblocking_filter_control_present_flag")) {
    f["disable_deblocking_filter_idc"] = r.ue();
    // idc 1 turns the filter off and leaves out both offsets.
    if (f["disable_deblocking_filter_idc"] != 1) {
      f["slice_alpha_c0_offset_div2"] = r.se();
      f["slice_beta_offset_div2"] = r.se();
    }
  }
  // The bit position after the deblocking fields, which is the header length in bits.
  f["header_bits"] = int64_t(r.position());
  return f;
}

}  // namespace bitstream_syntax

#endif
