/*
 * Turns one frame's reference lists, QP and settings into a whole-picture slice. slice_recon_start
 * copies list counts into the reconstruction. slice_context_fill reads those counts and
 * recon->mb_qp and writes the slice QP and skip thresholds back into the input. slice_header_write
 * reads the context, and its reference-list modification walks the same RefLists that
 * reflist_build filled. The header ends byte-aligned under CABAC, so cabac_slice_init can start
 * the coder at the writer's position, and slice_nal_finish takes the position back from the coder.
 */
#include "slice.h"

#include <algorithm>
#include <cmath>

#include "cabac.h"
#include "cavlc.h"
#include "frame.h"
#include "nal.h"
#include "tool_config.h"

namespace oriel_ns {

namespace {

// Slice types as the header writes them less 5, and the IDR NAL unit type; the same values
// reflist.cpp uses.
constexpr int32_t kSliceP = 0;
constexpr int32_t kSliceB = 1;
constexpr int32_t kSliceI = 2;
constexpr int32_t kNalIdr = 5;

// Cross-search skip threshold and skip-decision base by slice QP.
constexpr int16_t kCrossSkipByQp[52] = {16,  16,  18,  19,  21,  23,  26,  28,  31,   34,   37,   40,   44,
                                        49,  53,  58,  64,  70,  76,  84,  91,  100,  110,  120,  131,  144,
                                        157, 172, 188, 206, 225, 247, 270, 295, 323,  354,  387,  424,  463,
                                        507, 555, 607, 664, 727, 795, 870, 952, 1041, 1139, 1247, 1364, 1492};
constexpr int16_t kSkipBaseByQp[52] = {0,   65,  91,  112, 130, 145, 159, 172, 183, 195, 205, 215, 225,
                                       234, 243, 251, 260, 268, 275, 283, 290, 297, 304, 311, 318, 325,
                                       331, 337, 344, 350, 356, 362, 367, 373, 379, 384, 390, 395, 400,
                                       406, 411, 416, 421, 426, 431, 436, 441, 445, 450, 455, 459, 464};

}  // namespace

// The clamp keeps the result at 1 or more, so storing it back into CrossSkip never switches the
// search off.
int32_t cross_skip_threshold(int32_t qp) { return std::clamp<int32_t>(kCrossSkipByQp[qp], 1, 1000); }

namespace {

// One modification entry that moves the picture diff + 1 numbers back to the front.
void put_subtract(BitWriter *w, int32_t abs_diff_pic_num_minus1) {
  // modification_of_pic_nums_idc 0 (subtract), then the difference; a negative difference is
  // written as 0.
  bitwriter_put_ue(w, 0);
  bitwriter_put_ue(w, uint32_t(std::max(abs_diff_pic_num_minus1, 0)));
}

// Idc 3 ends the modification loop.
void put_list_end(BitWriter *w) { bitwriter_put_ue(w, 3); }

void write_list_modification(BitWriter *w, const oriel_param *param, const InputFrame *input,
                             const RefLists *lists) {
  const EncToolConfig *cfg = param->cfg;
  // Without sub-layers only HB and RefSkip reorder; otherwise the flag 0 leaves the default list.
  if (param->sub_layer == 0) {
    if (cfg->HB) {
      bitwriter_put_bit(w, 1);
      int32_t pred = input->frame_num;
      // Each entry is coded against the previous one. For example, frame_num 8 with list-0 POCs 14
      // and 12 gives pictures 7 and 6, written as differences 0 and 0.
      for (int32_t i = 0; i < lists->count[0]; i++) {
        int32_t pic = lists->list[0][i]->poc / 2;
        put_subtract(w, pred - pic - 1);
        pred = pic;
      }
      put_list_end(w);
    } else if (cfg->RefSkip && input->poc > 6 && input->temporal_layer == 0) {
      // Unreachable after open: no key sets RefSkip.
      // The list starts with the pictures one, two and four frame numbers back.
      bitwriter_put_bit(w, 1);
      put_subtract(w, 0);
      put_subtract(w, 0);
      put_subtract(w, 1);
      put_list_end(w);
    } else {
      bitwriter_put_bit(w, 0);
    }
    return;
  }
  if (param->sub_layer == 2 && cfg->SvcMultiRef) {
    // Each picture by its own frame_num: the list need not follow the layer
    // pattern (an I picture mid-stream, a picture the buffer let go).
    bitwriter_put_bit(w, 1);
    int32_t pred = input->frame_num;
    for (int32_t i = 0; i < lists->count[0]; i++) {
      const int32_t pic = lists->list[0][i]->frame_num;
      put_subtract(w, pred - pic - 1);
      pred = pic;
    }
    put_list_end(w);
    return;
  }
  if (param->sub_layer == 2 && input->temporal_layer == 0) {
    // The list starts two frame numbers back, past the layer-1 picture.
    bitwriter_put_bit(w, 1);
    put_subtract(w, 1);
    put_list_end(w);
    return;
  }
  bitwriter_put_bit(w, 0);
}

}  // namespace

void slice_recon_start(ComFdec *recon, const InputFrame *input, const RefLists *lists,
                       const oriel_param *param, const EncSizeAndPos *geometry) {
  recon->slice_type = input->slice_type;
  recon->encoding = 1;
  recon->in_dpb = 1;
  recon->poc = input->poc;
  recon->index = input->index;
  recon->coded_index = input->coded_index;
  // Reset here; reflist_build raises it for each later frame that lists this picture, and the
  // sliding window keeps it until it is 0 again.
  recon->use_count = 0;
  recon->ref_count[0] = lists->count[0];
  recon->ref_count[1] = lists->count[1];
  if (lists->count[0] > 0) {
    // d is positive, since list 0 holds only smaller POCs. The result is 256/d rounded: d=2 gives
    // 257/2=128, d=4 gives 258/4=64.
    int32_t d = recon->poc - lists->list[0][0]->poc;
    recon->poc_scale = uint16_t((d / 2 + 256) / d);
  }
  std::fill(recon->rc_sums, recon->rc_sums + ComFdec::kRcSumsBytes, uint8_t(0));
  // Capped so the delay never reaches past the last macroblock row.
  recon->row_delay = std::min(frame_row_delay(*param), geometry->mb_height - 1);
  recon->ref_rows_ahead = frame_ref_rows_ahead(*param, *input, geometry->mb_height);
}

void slice_context_fill(SliceContext *slice, const oriel_param *param, InputFrame *input,
                        const ComFdec *recon, const FrameQpStart &qp_start) {
  EncToolConfig *cfg = param->cfg;
  // One slice per picture, using the only PPS.
  slice->first_mb_in_slice = 0;
  slice->pic_parameter_set_id = 0;
  slice->num_ref_idx_active_override_flag = 0;
  slice->slice_type = input->slice_type;
  slice->frame_num = input->frame_num;
  slice->cabac_init_idc = cfg->CabacInitIdc;
  // Stored doubled and halved again when written.
  slice->alpha_offset2 = 2 * cfg->DeblockAlpha;
  slice->beta_offset2 = 2 * cfg->DeblockBeta;
  slice->pic_order_cnt_lsb = slice->sps->pic_order_cnt_type == 0 ? input->poc : 0;
  if (input->nal_unit_type == kNalIdr) {
    slice->idr_pic_id = input->idr_pic_id;
  } else {
    slice->idr_pic_id = -1;
    // At least 1, since the header codes the count minus 1. The override flag is set only when
    // list 0 differs from the PPS default.
    slice->num_ref_idx_l0_active = std::max(1, recon->ref_count[0]);
    slice->num_ref_idx_l1_active = std::max(1, recon->ref_count[1]);
    slice->num_ref_idx_active_override_flag =
        slice->num_ref_idx_l0_active != slice->pps->num_ref_idx_l0_default_active;
  }

  const int32_t init_qp = qp_start.init_qp;
  input->init_qp = init_qp;
  if (cfg->Deblock == 0) {
    slice->disable_deblocking_filter_idc = 1;
  } else {
    // At low QP with flat quantisation the filter changes nothing worth its time.
    bool weak = init_qp + 2 * std::min(cfg->DeblockAlpha, cfg->DeblockBeta) <= 15 && !qp_start.vbv &&
                param->aq_mode == 0 && cfg->Mbtree == 0;
    slice->disable_deblocking_filter_idc = weak ? 1 : 0;
  }

  double f = recon->mb_qp;
  if ((param->aq_mode != 0 || cfg->Mbtree != 0) && param->aq_mode < 5) {
    double o = qp_start.frame_aq_offset;
    // Above QP 51 the offset shrinks linearly to nothing at 69. For example, f=60 with o=-3 gives
    // 60-3*9/18=58.5; at f=51 the full offset applies, matching the other branch.
    f = f > 51 ? f + o * (69 - f) / 18 : f + o;
  }
  // Adding 0.5 before truncation rounds to nearest. For example, 27.6 becomes 28.1 and then 28,
  // before qpmin/qpmax and the cap at 51.
  double bounded = std::min<double>(param->qpmax, std::max<double>(param->qpmin, f + 0.5));
  slice->slice_qp = std::min(51, int32_t(bounded));
  input->qp = input->qp_aq = slice->slice_qp;
  // Coded relative to the PPS's pic_init_qp.
  slice->slice_qp_delta = slice->slice_qp - slice->pps->pic_init_qp;

  // The lookahead's cost pass may read and write the same field on a pool worker.
  if (__atomic_load_n(&cfg->CrossSkip, __ATOMIC_RELAXED) != 0) {
    input->cross_skip_thresh = cross_skip_threshold(slice->slice_qp);
    // The stored value remains nonzero, so later frames still take this branch.
    __atomic_store_n(&cfg->CrossSkip, input->cross_skip_thresh, __ATOMIC_RELAXED);
  } else {
    input->cross_skip_thresh = 0;
  }
  // Table entries under 300 are raised to 300, and those over 500 are lowered to 500.
  input->skip_base =
      cfg->SkipConditionBaseQP != 0 ? std::clamp<int32_t>(kSkipBaseByQp[slice->slice_qp], 300, 500) : 300;
}

int32_t slice_header_write(BitWriter *w, NalEntry *entry, const SliceContext *slice, const oriel_param *param,
                           const InputFrame *input, const RefLists *lists) {
  const SeqParamSet *sps = slice->sps;
  const PicParamSet *pps = slice->pps;
  bitwriter_reset(w);
  nal_unit_begin(w, input->nal_unit_type, input->nal_ref_idc, entry);

  bitwriter_put_ue(w, uint32_t(slice->first_mb_in_slice));
  // Types 5 to 9 declare that every slice of the picture has this type.
  bitwriter_put_ue(w, uint32_t(slice->slice_type + 5));
  bitwriter_put_ue(w, uint32_t(slice->pic_parameter_set_id));
  // frame_num is written modulo 2^log2_max_frame_num.
  const uint32_t frame_num_mask = (1u << sps->log2_max_frame_num) - 1;
  bitwriter_put_bits(w, sps->log2_max_frame_num, uint32_t(slice->frame_num) & frame_num_mask);
  if (slice->idr_pic_id >= 0) bitwriter_put_ue(w, uint32_t(slice->idr_pic_id));
  if (sps->pic_order_cnt_type == 0) {
    const uint32_t lsb_mask = (1u << sps->log2_max_pic_order_cnt_lsb) - 1;
    bitwriter_put_bits(w, sps->log2_max_pic_order_cnt_lsb, uint32_t(slice->pic_order_cnt_lsb) & lsb_mask);
  }
  // Only list 0's count is written after the override flag.
  if (slice->slice_type == kSliceP || slice->slice_type == kSliceB) {
    bitwriter_put_bit(w, slice->num_ref_idx_active_override_flag);
    if (slice->num_ref_idx_active_override_flag)
      bitwriter_put_ue(w, uint32_t(slice->num_ref_idx_l0_active - 1));
  }
  if (slice->slice_type == kSliceP) write_list_modification(w, param, input, lists);
  // dec_ref_pic_marking appears only for reference pictures.
  if (input->nal_ref_idc != 0) {
    if (input->nal_unit_type == kNalIdr) {
      bitwriter_put_bit(w, 0);  // no_output_of_prior_pics_flag
      bitwriter_put_bit(w, 0);  // long_term_reference_flag
    } else {
      bitwriter_put_bit(w, 0);  // adaptive_ref_pic_marking_mode_flag: sliding window
    }
  }
  // cabac_init_idc is written only for CABAC slices that are not I.
  if (pps->entropy_coding_mode_flag && slice->slice_type != kSliceI)
    bitwriter_put_ue(w, uint32_t(slice->cabac_init_idc));
  bitwriter_put_se(w, slice->slice_qp_delta);
  if (pps->deblocking_filter_control_present_flag) {
    bitwriter_put_ue(w, uint32_t(slice->disable_deblocking_filter_idc));
    // The offsets are written only when the filter is not fully disabled.
    if (slice->disable_deblocking_filter_idc != 1) {
      bitwriter_put_se(w, slice->alpha_offset2 / 2);
      bitwriter_put_se(w, slice->beta_offset2 / 2);
    }
  }
  if (pps->entropy_coding_mode_flag) bitwriter_align_one(w);
  return 0;
}

void cabac_slice_init(CabacWriter *cabac, const SliceContext *slice, BitWriter *w) {
  // Clamped because the context initialisation is defined only for QP 0..51.
  const int32_t qp = std::clamp(slice->slice_qp, 0, 51);
  cabac_context_load(cabac->states, slice->slice_type, qp, slice->cabac_init_idc);
  cabac_coder_reset(&cabac->coder);
  // The coder writes bytes straight after the aligned header in the same buffer.
  cabac->coder.start = cabac->coder.cur = w->write_pos;
}

void slice_nal_finish(BitWriter *w, NalEntry *entry, CabacWriter *cabac, CavlcWriter *cavlc) {
  if (cabac) {
    cabac_encode_flush(&cabac->coder);
    // The writer takes over the coder's end position, so the NAL close sees all the slice data.
    w->write_pos = cabac->coder.cur;
    nal_finish_flushed(w, entry);
  } else {
    // A skip run left pending by the last macroblocks must be written before the trailing bits.
    cavlc_write_skip_run(cavlc);
    nal_finish_rbsp(w, entry);
  }
}

}  // namespace oriel_ns
