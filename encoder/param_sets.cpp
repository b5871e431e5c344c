/*
 * Builds the H.264 sequence and picture parameter sets from the parameter record and its tool
 * block, and then writes them out in syntax order. sps_fill should run before pps_fill, because
 * the PPS copies the SPS identifier. Both fill functions zero their output first, so any field
 * they do not set, such as the identifiers, is 0. Each write function resets the writer, opens a
 * NAL unit, puts the fields and closes the RBSP. reference_count gives the SPS reference count and
 * the PPS default list length one shared rule.
 */
#include "param_sets.h"

#include <algorithm>
#include <cstring>

#include "common/exact_math.h"
#include "nal.h"
#include "ratecontrol.h"
#include "tool_config.h"

namespace oriel_ns {

namespace {

// NAL unit types and profile_idc values of H.264; level_1b is the level_idc that High profiles use
// for level 1b.
constexpr int32_t nal_type_sps = 7;
constexpr int32_t nal_type_pps = 8;
constexpr int32_t profile_main = 77;
constexpr int32_t profile_high = 100;
constexpr int32_t level_1b = 9;

// Reference count shared by the SPS and the PPS default list length.
int32_t reference_count(const oriel_param *param) {
  // Sub-layers take Ref from the tool block. Layer 0 ignores Ref and uses 4 below preset 6 and 3
  // from preset 6 on, so preset 7 on layer 0 gives 3.
  if (param->sub_layer != 0) return param->cfg->Ref;
  return param->preset < 6 ? 4 : 3;
}

}  // namespace

int32_t sps_reference_count(const oriel_param *param) {
  const EncToolConfig *cfg = param->cfg;
  // With keyint 1 every frame is intra, so the SPS declares no reference frames.
  if (param->keyint == 1) return 0;
  int32_t refs = reference_count(param);
  // The skip policy's list reaches the layer-0 picture four frames back.
  // Unreachable after open: no key sets RefSkip.
  if (param->sub_layer == 0 && cfg->RefSkip && !cfg->HB) refs = std::max(refs, 4);
  // The result is held between 16 and the larger of SpsMinRef and 1. For example, 3 refs with
  // SpsMinRef 1 give 3, and Ref 20 on a sub-layer gives 16.
  return std::min(16, std::max({refs, cfg->SpsMinRef, 1}));
}

void sps_fill(SeqParamSet *sps, const oriel_param *param) {
  const EncToolConfig *cfg = param->cfg;
  memset(sps, 0, sizeof *sps);

  // Main profile is chosen only when the 8x8 transform is off and CABAC is on; every other
  // combination, CAVLC included, gives High.
  sps->profile_idc = (cfg->Transform8x8 == 0 && cfg->Cabac != 0) ? profile_main : profile_high;
  sps->constraint_set0_flag = sps->profile_idc == 66;
  sps->constraint_set1_flag = sps->profile_idc <= profile_main;
  sps->level_idc = cfg->LevelIdc;
  // Main signals level 1b as level_idc 11 with constraint_set3_flag, while High keeps level_idc 9
  // as given.
  if (cfg->LevelIdc == level_1b && sps->profile_idc <= profile_main) {
    sps->constraint_set3_flag = 1;
    sps->level_idc = 11;
  }
  if (param->keyint == 1 && sps->profile_idc >= profile_high) sps->constraint_set3_flag = 1;

  // The decoded picture buffer is sized to the same count as the reference frames.
  sps->max_num_ref_frames = sps->max_dec_frame_buffering = sps_reference_count(param);

  sps->log2_max_frame_num = param->svc_gop8 ? 6 : 4;
  while ((1 << sps->log2_max_frame_num) <= sps->max_dec_frame_buffering + 1) sps->log2_max_frame_num++;
  // RefSkip is never on after open: no key sets it.
  bool poc_type0 = param->sub_layer != 0 || cfg->RefSkip || cfg->HB || cfg->SvcMultiRef;
  sps->pic_order_cnt_type = poc_type0 ? 0 : 2;
  if (poc_type0) sps->log2_max_pic_order_cnt_lsb = param->svc_gop8 ? 5 : 4;

  // Sizes are rounded up to whole macroblocks, so 1920x1080 gives 120 x 68.
  sps->pic_width_in_mbs = (param->width + 15) / 16;
  sps->pic_height_in_map_units = (param->height + 15) / 16;
  sps->frame_crop_left_offset = param->crop_left;
  sps->frame_crop_top_offset = param->crop_top;
  sps->frame_crop_right_offset = 16 * sps->pic_width_in_mbs + param->crop_right - param->width;
  // Right and bottom crops remove the macroblock padding plus the caller's crop, in luma samples.
  // For 1080 rows, 68 * 16 - 1080 = 8 rows are cropped at the bottom.
  sps->frame_crop_bottom_offset = 16 * sps->pic_height_in_map_units + param->crop_bottom - param->height;
  sps->frame_cropping_flag = sps->frame_crop_left_offset || sps->frame_crop_top_offset ||
                             sps->frame_crop_right_offset || sps->frame_crop_bottom_offset;
  sps->chroma_format_idc = param->chroma_format;
  // Nothing is ever coded lossless, so the bypass must never be signalled:
  // with QP 0 a decoder would otherwise skip the transform we applied.
  sps->qpprime_y_zero_transform_bypass_flag = 0;

  sps->timing_info_present_flag = param->timebase_num > 0 && param->timebase_den > 0;
  sps->num_units_in_tick = param->timebase_num;
  // time_scale is twice the denominator, computed in unsigned arithmetic so a large denominator
  // wraps instead of overflowing a signed value. A timebase of 1/25 gives num_units_in_tick 1 and
  // time_scale 50.
  sps->time_scale = int32_t(2u * uint32_t(param->timebase_den));
  sps->fixed_frame_rate_flag = param->vfr == 0;

  sps->vui_parameters_present_flag = param->vui != 0;
  // Without VUI, the remaining fields stay at the zero from the memset.
  if (!param->vui) return;
  // 2 is the value oriel_param_default gives all three colour fields, so the description is sent
  // only when one of them differs from it.
  sps->colour_description_present_flag =
      param->colorprim != 2 || param->transfer != 2 || param->colormatrix != 2;
  sps->colour_primaries = param->colorprim;
  sps->transfer_characteristics = param->transfer;
  sps->matrix_coefficients = param->colormatrix;
  // Values of VideoFormat outside 0..5 fall back to 5. Format 5 alone does not make the video
  // signal type block present.
  sps->video_format = (cfg->VideoFormat >= 0 && cfg->VideoFormat <= 5) ? cfg->VideoFormat : 5;
  sps->video_full_range_flag = param->range != 0;
  sps->video_signal_type_present_flag =
      sps->video_format != 5 || sps->video_full_range_flag || sps->colour_description_present_flag;
  sps->bitstream_restriction_flag = cfg->BitstreamRestriction != 0;
  if (sps->bitstream_restriction_flag) {
    sps->motion_vectors_over_pic_boundaries_flag = 1;
    // With the default MvRange of -1, 4 * -1 - 1 is -5, which is clamped up to 1 before the log is
    // taken.
    float range = float(std::max(1, 4 * cfg->MvRange - 1));
    sps->log2_max_mv_length_horizontal = sps->log2_max_mv_length_vertical = int32_t(exact_log2f(range) + 1.0f);
  }
}

void pps_fill(PicParamSet *pps, const SeqParamSet *sps, const oriel_param *param) {
  const EncToolConfig *cfg = param->cfg;
  memset(pps, 0, sizeof *pps);
  pps->seq_parameter_set_id = sps->seq_parameter_set_id;
  pps->entropy_coding_mode_flag = cfg->Cabac;
  pps->num_slice_groups = 1;
  // Uses the same rule as the SPS count, but without the SPS's clamp to 1..16 or the keyint 1
  // case.
  pps->num_ref_idx_l0_default_active = reference_count(param);
  pps->num_ref_idx_l1_default_active = 1;
  pps->weighted_pred_flag = cfg->WeightedPred > 0;
  pps->weighted_bipred_idc = cfg->WeightedBipred != 0 ? 2 : 0;
  // An average-bitrate aim starts at 26, the base the PPS field is coded against. Otherwise the
  // stream starts at the record's qp, capped at 51.
  pps->pic_init_qp = aims_at_average_bitrate(*param) ? 26 : std::min(param->qp, 51);
  pps->pic_init_qs = 26;
  // The same offset is written a second time as the second chroma offset when the 8x8 transform is
  // on.
  pps->chroma_qp_index_offset = cfg->ChromaWeight != 0 ? -1 : 0;
  pps->deblocking_filter_control_present_flag = 1;
  pps->transform_8x8_mode_flag = cfg->Transform8x8 != 0;
}

void sps_write(BitWriter *w, NalEntry *entry, const SeqParamSet *sps) {
  bitwriter_reset(w);
  nal_unit_begin(w, nal_type_sps, 3, entry);
  bitwriter_put_bits(w, 8, uint32_t(sps->profile_idc));
  bitwriter_put_bit(w, uint32_t(sps->constraint_set0_flag));
  bitwriter_put_bit(w, uint32_t(sps->constraint_set1_flag));
  bitwriter_put_bit(w, uint32_t(sps->constraint_set2_flag));
  bitwriter_put_bit(w, uint32_t(sps->constraint_set3_flag));
  // The remaining four bits of the constraint byte are always written as 0.
  bitwriter_put_bits(w, 4, 0);
  bitwriter_put_bits(w, 8, uint32_t(sps->level_idc));
  bitwriter_put_ue(w, uint32_t(sps->seq_parameter_set_id));
  // Chroma format, bit depth and scaling fields exist only in High and later profiles.
  if (sps->profile_idc >= profile_high) {
    bitwriter_put_ue(w, uint32_t(sps->chroma_format_idc));
    if (sps->chroma_format_idc == 3) bitwriter_put_bit(w, 0);  // separate_colour_plane_flag
    bitwriter_put_ue(w, 0);                                    // bit_depth_luma_minus8
    bitwriter_put_ue(w, 0);                                    // bit_depth_chroma_minus8
    bitwriter_put_bit(w, uint32_t(sps->qpprime_y_zero_transform_bypass_flag));
    bitwriter_put_bit(w, 0);  // seq_scaling_matrix_present_flag
  }
  bitwriter_put_ue(w, uint32_t(sps->log2_max_frame_num - 4));
  bitwriter_put_ue(w, uint32_t(sps->pic_order_cnt_type));
  if (sps->pic_order_cnt_type == 0) bitwriter_put_ue(w, uint32_t(sps->log2_max_pic_order_cnt_lsb - 4));
  bitwriter_put_ue(w, uint32_t(sps->max_num_ref_frames));
  bitwriter_put_bit(w, uint32_t(sps->gaps_in_frame_num_value_allowed_flag));
  bitwriter_put_ue(w, uint32_t(sps->pic_width_in_mbs - 1));
  bitwriter_put_ue(w, uint32_t(sps->pic_height_in_map_units - 1));
  bitwriter_put_bit(w, 1);  // frame_mbs_only_flag
  bitwriter_put_bit(w, 1);  // direct_8x8_inference_flag

  bitwriter_put_bit(w, uint32_t(sps->frame_cropping_flag));
  if (sps->frame_cropping_flag) {
    // Crop offsets are coded in chroma units: 4:2:0 halves both directions and 4:2:2 only the
    // horizontal, so a bottom crop of 8 luma rows is written as 4 in 4:2:0.
    int32_t shift_x = (sps->chroma_format_idc == 1 || sps->chroma_format_idc == 2) ? 1 : 0;
    int32_t shift_y = sps->chroma_format_idc == 1 ? 1 : 0;
    bitwriter_put_ue(w, uint32_t(sps->frame_crop_left_offset >> shift_x));
    bitwriter_put_ue(w, uint32_t(sps->frame_crop_right_offset >> shift_x));
    bitwriter_put_ue(w, uint32_t(sps->frame_crop_top_offset >> shift_y));
    bitwriter_put_ue(w, uint32_t(sps->frame_crop_bottom_offset >> shift_y));
  }

  bitwriter_put_bit(w, uint32_t(sps->vui_parameters_present_flag));
  if (sps->vui_parameters_present_flag) {
    bitwriter_put_bit(w, 0);  // aspect_ratio_info_present_flag
    bitwriter_put_bit(w, 0);  // overscan_info_present_flag
    bitwriter_put_bit(w, uint32_t(sps->video_signal_type_present_flag));
    if (sps->video_signal_type_present_flag) {
      bitwriter_put_bits(w, 3, uint32_t(sps->video_format));
      bitwriter_put_bit(w, uint32_t(sps->video_full_range_flag));
      bitwriter_put_bit(w, uint32_t(sps->colour_description_present_flag));
      if (sps->colour_description_present_flag) {
        // The mask keeps each colour field to the 8 bits written.
        bitwriter_put_bits(w, 8, uint32_t(sps->colour_primaries) & 0xff);
        bitwriter_put_bits(w, 8, uint32_t(sps->transfer_characteristics) & 0xff);
        bitwriter_put_bits(w, 8, uint32_t(sps->matrix_coefficients) & 0xff);
      }
    }
    bitwriter_put_bit(w, 0);  // chroma_loc_info_present_flag
    bitwriter_put_bit(w, uint32_t(sps->timing_info_present_flag));
    if (sps->timing_info_present_flag) {
      bitwriter_put_bits32(w, uint32_t(sps->num_units_in_tick));
      bitwriter_put_bits32(w, uint32_t(sps->time_scale));
      bitwriter_put_bit(w, uint32_t(sps->fixed_frame_rate_flag));
    }
    bitwriter_put_bit(w, 0);  // nal_hrd_parameters_present_flag
    bitwriter_put_bit(w, 0);  // vcl_hrd_parameters_present_flag
    bitwriter_put_bit(w, 0);  // pic_struct_present_flag
    bitwriter_put_bit(w, uint32_t(sps->bitstream_restriction_flag));
    if (sps->bitstream_restriction_flag) {
      bitwriter_put_bit(w, uint32_t(sps->motion_vectors_over_pic_boundaries_flag));
      // sps_fill never sets these two denominators, so they are written as the 0 from its memset.
      bitwriter_put_ue(w, uint32_t(sps->max_bytes_per_pic_denom));
      bitwriter_put_ue(w, uint32_t(sps->max_bits_per_mb_denom));
      bitwriter_put_ue(w, uint32_t(sps->log2_max_mv_length_horizontal));
      bitwriter_put_ue(w, uint32_t(sps->log2_max_mv_length_vertical));
      bitwriter_put_ue(w, 0);  // max_num_reorder_frames
      bitwriter_put_ue(w, uint32_t(sps->max_dec_frame_buffering));
    }
  }
  nal_finish_rbsp(w, entry);
}

void pps_write(BitWriter *w, NalEntry *entry, const PicParamSet *pps) {
  bitwriter_reset(w);
  nal_unit_begin(w, nal_type_pps, 3, entry);
  bitwriter_put_ue(w, uint32_t(pps->pic_parameter_set_id));
  bitwriter_put_ue(w, uint32_t(pps->seq_parameter_set_id));
  bitwriter_put_bit(w, uint32_t(pps->entropy_coding_mode_flag));
  bitwriter_put_bit(w, uint32_t(pps->bottom_field_pic_order_in_frame_present_flag));
  bitwriter_put_ue(w, uint32_t(pps->num_slice_groups - 1));
  bitwriter_put_ue(w, uint32_t(pps->num_ref_idx_l0_default_active - 1));
  bitwriter_put_ue(w, uint32_t(pps->num_ref_idx_l1_default_active - 1));
  bitwriter_put_bit(w, uint32_t(pps->weighted_pred_flag));
  bitwriter_put_bits(w, 2, uint32_t(pps->weighted_bipred_idc));
  bitwriter_put_se(w, pps->pic_init_qp - 26);
  bitwriter_put_se(w, pps->pic_init_qs - 26);
  bitwriter_put_se(w, pps->chroma_qp_index_offset);
  bitwriter_put_bit(w, uint32_t(pps->deblocking_filter_control_present_flag));
  bitwriter_put_bit(w, uint32_t(pps->constrained_intra_pred_flag));
  bitwriter_put_bit(w, uint32_t(pps->redundant_pic_cnt_present_flag));
  // Without the 8x8 transform, the PPS ends after redundant_pic_cnt_present_flag and the trailing
  // fields are left out.
  if (pps->transform_8x8_mode_flag) {
    bitwriter_put_bit(w, 1);
    bitwriter_put_bit(w, 0);  // pic_scaling_matrix_present_flag
    bitwriter_put_se(w, pps->chroma_qp_index_offset);
  }
  nal_finish_rbsp(w, entry);
}

}  // namespace oriel_ns
