/*
 * Writes slice headers from described frames and reads them back. write fills the SPS and PPS,
 * builds list 0 from bare ComFdec pictures carrying only POC and frame_num, then runs
 * slice_recon_start, slice_context_fill, slice_header_write and slice_nal_finish. It splits the
 * NAL unit and parses the header with the SPS and PPS fields its syntax depends on. Other tests
 * check how the slice QP is derived, the per-QP skip thresholds, and where a CABAC slice starts
 * and ends.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bitstream_syntax.h"
#include "cabac.h"
#include "cavlc.h"
#include "oracle/bit_reader.h"
#include "slice.h"
#include "tool_config.h"

using namespace oriel_ns;

namespace {

using bitstream_syntax::absent;
using bitstream_syntax::Fields;

// One slice header written from a described frame and read back.
struct Frame {
  int slice_type = 0;  // 0 P, 2 I
  bool idr = false;
  int nal_ref_idc = 2;
  int poc = 8;
  int frame_num = 4;
  int temporal_layer = 0;
  int idr_pic_id = 0;
  int ref_count_since_idr = 4;
  // Default P picture: POC 8 and frame_num 4, with three references at POC 6, 4 and 2.
  std::vector<int> list0_pocs = {6, 4, 2};
  std::vector<int> list0_frame_nums;  // of the same pictures; empty: all 0
  int qp = 20;
  bool vbv = false;
};

// CQP at 26 makes the PPS start at QP 26, so slice_qp_delta is the slice QP minus 26; CAVLC, no AQ
// and no macroblock tree unless a case changes them.
struct Params {
  oriel_param *p;
  Params() : p(oriel_param_alloc()) {
    oriel_param_default(p);
    p->width = 64;
    p->height = 48;
    p->preset = 10;  // PPS default of three references
    p->rc_method = ORIEL_RC_CQP;
    p->qp = 26;
    p->aq_mode = 0;
    p->cfg->LevelIdc = 30;
    p->cfg->Cabac = 0;
    p->cfg->SvcMultiRef = 0;
    p->cfg->Mbtree = 0;
  }
  ~Params() { oriel_param_free(p); }
};

// The parameter sets of a record and a slice context that refers to them.
struct SliceSetup {
  SeqParamSet sps;
  PicParamSet pps;
  SliceContext slice{};
  explicit SliceSetup(const oriel_param *param) {
    sps_fill(&sps, param);
    pps_fill(&pps, &sps, param);
    slice.sps = &sps;
    slice.pps = &pps;
  }
  // slice points at sps and pps inside this object, so a copy would keep pointing at the source
  // object's members; copying is therefore deleted.
  SliceSetup(const SliceSetup &) = delete;
  SliceSetup &operator=(const SliceSetup &) = delete;
};

struct Written {
  Fields header;
  std::vector<uint8_t> rbsp;
  int slice_qp;
};

// Each call builds its own parameter sets from param, so a case's edits reach the SPS, PPS and
// header alike.
Written write(const oriel_param *param, const Frame &f) {
  SliceSetup setup(param);
  const SeqParamSet &sps = setup.sps;
  const PicParamSet &pps = setup.pps;
  SliceContext &slice = setup.slice;
  EncSizeAndPos geometry(param->width, param->height, param->width / 2, param->height / 2);
  std::vector<ComFdec> refs(f.list0_pocs.size());
  RefLists lists{};
  if (f.slice_type == 0) {
    for (size_t i = 0; i < refs.size(); i++) {
      refs[i].poc = f.list0_pocs[i];
      if (!f.list0_frame_nums.empty()) refs[i].frame_num = f.list0_frame_nums[i];
      lists.list[0][lists.count[0]++] = &refs[i];
    }
  }
  InputFrame input{};
  input.slice_type = f.slice_type;
  input.nal_unit_type = f.idr ? 5 : 1;
  input.nal_ref_idc = f.nal_ref_idc;
  input.poc = f.poc;
  input.frame_num = f.frame_num;
  input.temporal_layer = f.temporal_layer;
  input.idr_pic_id = f.idr_pic_id;
  input.ref_count_since_idr = f.ref_count_since_idr;
  ComFdec recon{};
  slice_recon_start(&recon, &input, &lists, param, &geometry);
  // The frame QP is set on recon before slice_context_fill derives the slice QP from it.
  recon.mb_qp = float(f.qp);
  slice_context_fill(&slice, param, &input, &recon, FrameQpStart{f.qp, f.vbv, 0.0f});

  BitWriter w;
  bitwriter_init(&w, 4096);
  NalEntry entry;
  slice_header_write(&w, &entry, &slice, param, &input, &lists);
  CavlcWriter cavlc{};
  cavlc.writer = &w;
  // With a null CABAC writer and a CAVLC writer over w, the slice is finished in CAVLC form.
  slice_nal_finish(&w, &entry, nullptr, &cavlc);
  auto units = oracle::split_annexb(entry.payload, size_t(entry.size));
  bitwriter_free(&w);
  std::vector<uint8_t> stream;
  Written out;
  // The parser needs the SPS sizes of frame_num and the POC lsb plus the POC type, and the PPS
  // entropy and deblocking flags, because they decide which header fields exist and how wide they
  // are.
  out.header = bitstream_syntax::parse_slice_header(
      units.at(0),
      bitstream_syntax::Fields{{"log2_max_frame_num_minus4", sps.log2_max_frame_num - 4},
                               {"pic_order_cnt_type", sps.pic_order_cnt_type},
                               {"log2_max_pic_order_cnt_lsb_minus4", sps.log2_max_pic_order_cnt_lsb - 4}},
      Fields{{"entropy_coding_mode_flag", pps.entropy_coding_mode_flag},
             {"deblocking_filter_control_present_flag", pps.deblocking_filter_control_present_flag}});
  out.rbsp = units.at(0).rbsp;
  out.slice_qp = slice.slice_qp;
  return out;
}

struct Case {
  const char *name;
  std::function<void(oriel_param *, Frame &)> setup;
  Fields expected;
};

TEST(SliceHeader, FieldsReadBack) {
  const Case cases[] = {
      {"IDR",
       [](oriel_param *, Frame &f) {
         f.slice_type = 2;
         f.idr = true;
         f.nal_ref_idc = 3;
         f.poc = f.frame_num = 0;
         f.idr_pic_id = 1;
       },
       {{"slice_type", 7},
        {"idr_pic_id", 1},
        {"num_ref_idx_active_override_flag", absent},
        {"ref_pic_list_modification_flag_l0", absent},
        {"no_output_of_prior_pics_flag", 0},
        {"long_term_reference_flag", 0},
        {"frame_num", 0}}},
      {"P with the default three references",
       [](oriel_param *, Frame &) {},
       {{"slice_type", 5},
        {"num_ref_idx_active_override_flag", 0},
        {"ref_pic_list_modification_flag_l0", 0},
        {"adaptive_ref_pic_marking_mode_flag", 0},
        {"idr_pic_id", absent},
        {"frame_num", 4}}},
      {"P with two references",
       [](oriel_param *, Frame &f) {
         f.list0_pocs = {6, 4};
       },
       {{"num_ref_idx_active_override_flag", 1}, {"num_ref_idx_l0_active_minus1", 1}}},
      {"P without references still declares one",
       [](oriel_param *, Frame &f) { f.list0_pocs = {}; },
       {{"num_ref_idx_active_override_flag", 1}, {"num_ref_idx_l0_active_minus1", 0}}},
      {"top layer writes no marking",
       [](oriel_param *, Frame &f) { f.nal_ref_idc = 0; },
       {{"adaptive_ref_pic_marking_mode_flag", absent}}},
      {"frame_num and POC are masked",
       [](oriel_param *p, Frame &f) {
         p->sub_layer = 1;
         p->cfg->Ref = 2;
         f.frame_num = 17;
         f.poc = 40;
       },
       {{"frame_num", 1}, {"pic_order_cnt_lsb", 8}}},
      {"deblocking on at QP 20",
       [](oriel_param *, Frame &) {},
       {{"disable_deblocking_filter_idc", 0},
        {"slice_alpha_c0_offset_div2", 0},
        {"slice_beta_offset_div2", 0},
        {"slice_qp_delta", -6}}},
      {"deblocking off at QP 14",
       [](oriel_param *, Frame &f) { f.qp = 14; },
       {{"disable_deblocking_filter_idc", 1}, {"slice_alpha_c0_offset_div2", absent}}},
      {"deblocking kept at QP 14 under VBV",
       [](oriel_param *, Frame &f) {
         f.qp = 14;
         f.vbv = true;
       },
       {{"disable_deblocking_filter_idc", 0}}},
      {"deblocking kept at QP 14 with adaptive quantisation",
       [](oriel_param *p, Frame &f) {
         f.qp = 14;
         p->aq_mode = 1;
       },
       {{"disable_deblocking_filter_idc", 0}}},
      {"offsets move the threshold",
       [](oriel_param *p, Frame &) {
         p->cfg->DeblockAlpha = -2;
         p->cfg->DeblockBeta = 1;
       },
       {{"disable_deblocking_filter_idc", 0},
        {"slice_alpha_c0_offset_div2", -2},
        {"slice_beta_offset_div2", 1}}},
      {"offsets switch it off",
       [](oriel_param *p, Frame &) { p->cfg->DeblockAlpha = -3; },
       {{"disable_deblocking_filter_idc", 1}}},
      {"deblocking switched off",
       [](oriel_param *p, Frame &f) {
         p->cfg->Deblock = 0;
         f.qp = 40;
       },
       {{"disable_deblocking_filter_idc", 1}}},
      {"three layers: layer 0 starts two frame numbers back",
       [](oriel_param *p, Frame &f) {
         // Reordering values are abs_diff_pic_num_minus1, so value 1 is a step of two frame
         // numbers; idc 3 ends the list.
         p->sub_layer = 2;
         f.list0_pocs = {0};
       },
       {{"ref_pic_list_modification_flag_l0", 1}, {"mod0_idc", 0}, {"mod0_value", 1}, {"mod1_idc", 3}}},
      {"three layers: layer 1 keeps the default order",
       [](oriel_param *p, Frame &f) {
         p->sub_layer = 2;
         f.temporal_layer = 1;
       },
       {{"ref_pic_list_modification_flag_l0", 0}}},
      {"two layers keep the default order",
       [](oriel_param *p, Frame &) { p->sub_layer = 1; },
       {{"ref_pic_list_modification_flag_l0", 0}}},
      // Set here behind the validation: no key sets RefSkip, so an encoder
      // never reaches these two rows.
      {"reference skip: one, two and four back",
       [](oriel_param *p, Frame &) { p->cfg->RefSkip = 1; },
       {{"ref_pic_list_modification_flag_l0", 1},
        {"mod0_value", 0},
        {"mod1_value", 0},
        {"mod2_value", 1},
        {"mod3_idc", 3}}},
      {"reference skip waits for POC 8",
       [](oriel_param *p, Frame &f) {
         // In the case above, steps of 1, 1 and 2 from frame_num 4 name 3, 2 and 0; here POC 6 has
         // not reached 8, so the default order is written.
         p->cfg->RefSkip = 1;
         f.poc = 6;
         f.list0_pocs = {4, 2, 0};
       },
       {{"ref_pic_list_modification_flag_l0", 0}}},
      {"HB lists by picture distance",
       [](oriel_param *p, Frame &f) {
         // From frame_num 5, steps of 1, 1 and 2 name 4, 3 and 1, the pictures at POC 8, 6 and 2.
         p->cfg->HB = 1;
         f.frame_num = 5;
         f.poc = 10;
         f.list0_pocs = {8, 6, 2};
       },
       {{"ref_pic_list_modification_flag_l0", 1},
        {"mod0_value", 0},
        {"mod1_value", 0},
        {"mod2_value", 1},
        {"mod3_idc", 3}}},
      {"three layers with multiple references",
       [](oriel_param *p, Frame &f) {
         // Reference frame_nums 3, 2 and 0 are reached from 4 by steps of 1, 1 and 2, hence values
         // 0, 0 and 1.
         p->sub_layer = 2;
         p->cfg->SvcMultiRef = 1;
         f.ref_count_since_idr = 7;
         f.frame_num = 4;
         f.nal_ref_idc = 0;
         f.temporal_layer = 2;
         f.poc = 14;
         f.list0_pocs = {12, 8, 0};
         f.list0_frame_nums = {3, 2, 0};
       },
       {{"mod0_value", 0}, {"mod1_value", 0}, {"mod2_value", 1}, {"mod3_idc", 3}}},
      {"three layers, a list without the picture before",
       [](oriel_param *p, Frame &f) {
         // From frame_num 2, one step of two reaches picture 0, hence value 1.
         p->sub_layer = 2;
         p->cfg->SvcMultiRef = 1;
         f.ref_count_since_idr = 3;
         f.frame_num = 2;
         f.nal_ref_idc = 0;
         f.temporal_layer = 2;
         f.poc = 6;
         f.list0_pocs = {0};
         f.list0_frame_nums = {0};
       },
       {{"mod0_value", 1}, {"mod1_idc", 3}}},
  };
  // A fresh record and frame per case; each expected key is required absent, required present, or
  // compared.
  for (const auto &c : cases) {
    Params params;
    Frame frame;
    c.setup(params.p, frame);
    Written w = write(params.p, frame);
    for (const auto &[key, value] : c.expected) {
      auto it = w.header.find(key);
      if (value == absent)
        EXPECT_EQ(it, w.header.end()) << c.name << ": " << key << " should be absent";
      else if (it == w.header.end())
        ADD_FAILURE() << c.name << ": " << key << " missing";
      else
        EXPECT_EQ(it->second, value) << c.name << ": " << key;
    }
  }
}

TEST(SliceHeader, SliceQpFromFrameQpAndOffset) {
  // The offset is added with aq_mode 1 or with the macroblock tree, not with neither nor with
  // aq_mode 5; the sum rounds to nearest (20.4 gives 20, 20.6 gives 21) and is then limited by
  // qpmin and qpmax, so 10 rises to 12 under qpmin 12.
  struct Case {
    float frame_qp, offset;
    int aq_mode, mbtree, qpmin, qpmax;
    int slice_qp;
  } cases[] = {
      {55, 2, 1, 0, 0, 69, 51},  // 55 + 2 x 14 / 18 = 56.56, limited to 51
      {55, 2, 1, 0, 0, 40, 40},  // qpmax first
      {20.4f, 0, 0, 0, 0, 69, 20}, {20.6f, 0, 0, 0, 0, 69, 21},
      {10, -3, 1, 0, 0, 69, 7},    {10, -3, 0, 1, 0, 69, 7},  // the tree alone adds the offset too
      {10, -3, 0, 0, 0, 69, 10},                              // neither: no offset
      {10, -3, 5, 0, 0, 69, 10},                              // modes from 5 on carry no frame offset
      {10, 0, 0, 0, 12, 69, 12},
  };
  for (const auto &c : cases) {
    Params params;
    oriel_param *p = params.p;
    p->aq_mode = c.aq_mode;
    p->cfg->Mbtree = c.mbtree;
    p->qpmin = c.qpmin;
    p->qpmax = c.qpmax;
    SliceSetup setup(p);
    SliceContext &slice = setup.slice;
    InputFrame input{};
    input.slice_type = 2;
    input.nal_unit_type = 5;
    ComFdec recon{};
    recon.mb_qp = c.frame_qp;
    // The 30 in FrameQpStart comes back only as init_qp; the slice QP follows recon.mb_qp and the
    // offset.
    slice_context_fill(&slice, p, &input, &recon, FrameQpStart{30, false, c.offset});
    EXPECT_EQ(slice.slice_qp, c.slice_qp) << c.frame_qp << " + " << c.offset;
    EXPECT_EQ(input.qp, c.slice_qp);
    EXPECT_EQ(input.qp_aq, c.slice_qp);
    EXPECT_EQ(input.init_qp, 30);
    // slice_qp_delta is measured from the PPS start of 26.
    EXPECT_EQ(slice.slice_qp_delta, c.slice_qp - 26);
  }
}

TEST(SliceHeader, PerQpSkipThresholds) {
  // cross_thresh and skip_base are the values expected at each QP; with CrossSkip off the
  // threshold is 0.
  struct Case {
    int qp, cross_skip, skip_condition;
    int cross_thresh, skip_base;
  } cases[] = {
      {20, 1, 1, 91, 300},                          // skip base 290 is raised to 300
      {40, 1, 1, 555, 411}, {51, 1, 1, 1000, 464},  // 1492 is capped at 1000
      {0, 1, 0, 16, 300},   {30, 0, 0, 0, 300},
  };
  for (const auto &c : cases) {
    Params params;
    params.p->cfg->CrossSkip = c.cross_skip;
    params.p->cfg->SkipConditionBaseQP = c.skip_condition;
    SliceSetup setup(params.p);
    SliceContext &slice = setup.slice;
    InputFrame input{};
    input.nal_unit_type = 5;
    input.slice_type = 2;
    ComFdec recon{};
    recon.mb_qp = float(c.qp);
    slice_context_fill(&slice, params.p, &input, &recon, FrameQpStart{c.qp, false, 0});
    EXPECT_EQ(input.cross_skip_thresh, c.cross_thresh) << "QP " << c.qp;
    // With CrossSkip on, slice_context_fill overwrites cfg->CrossSkip with the threshold; with it
    // off, it stays 0.
    EXPECT_EQ(params.p->cfg->CrossSkip, c.cross_skip ? c.cross_thresh : 0) << "QP " << c.qp;
    EXPECT_EQ(input.skip_base, c.skip_base) << "QP " << c.qp;
  }
}

// With CABAC the header ends with one bits at a byte boundary, the coder
// starts there, and the slice ends with the coder's flush, not trailing bits.
TEST(SliceHeader, CabacSliceStartAndEnd) {
  Params params;
  params.p->cfg->Cabac = 1;
  params.p->cfg->CabacInitIdc = 2;
  SliceSetup setup(params.p);
  SliceContext &slice = setup.slice;
  EncSizeAndPos geometry(64, 48, 32, 24);
  ComFdec ref{};
  ref.poc = 0;
  RefLists lists{};
  lists.list[0][0] = &ref;
  lists.count[0] = 1;
  InputFrame input{};
  input.slice_type = 0;
  input.nal_unit_type = 1;
  input.nal_ref_idc = 2;
  input.poc = 2;
  input.frame_num = 1;
  ComFdec recon{};
  slice_recon_start(&recon, &input, &lists, params.p, &geometry);
  recon.mb_qp = 30;
  slice_context_fill(&slice, params.p, &input, &recon, FrameQpStart{30, false, 0});

  BitWriter w;
  bitwriter_init(&w, 4096);
  NalEntry entry;
  slice_header_write(&w, &entry, &slice, params.p, &input, &lists);
  ASSERT_EQ(w.free_bits, 32);  // aligned and flushed
  // header_bytes counts the header from offset 8 of nal_start, as the indexing below assumes; its
  // last byte must end in a one bit, the CABAC alignment bits.
  const int header_bytes = int(w.write_pos - w.nal_start) - 8;
  EXPECT_EQ(w.nal_start[8 + header_bytes - 1] & 1, 1);

  cabac_context_tables_init();
  CabacWriter cabac{};
  cabac.writer = &w;
  cabac_slice_init(&cabac, &slice, &w);
  uint8_t expected_states[kCabacContextCount];
  // Expected states from cabac_context_load with 0, QP 30 and init idc 2, matching this P slice
  // set up with CabacInitIdc 2.
  cabac_context_load(expected_states, 0, 30, 2);
  EXPECT_EQ(0, memcmp(cabac.states, expected_states, kCabacContextCount));
  // The arithmetic coder starts right where the aligned header stopped, and a fresh coder reports
  // -9 bits written.
  EXPECT_EQ(cabac.coder.start, w.write_pos);
  EXPECT_EQ(cabac_bits_written(&cabac.coder), -9);
  // 200 decisions over contexts 11, 12 and 13 in a mixed pattern give the coder output to flush.
  for (int i = 0; i < 200; i++)
    cabac_encode_decision_c(&cabac.coder, 11 + i % 3, (i * 7) % 3 == 0, cabac.states);
  slice_nal_finish(&w, &entry, &cabac, nullptr);
  auto units = oracle::split_annexb(entry.payload, size_t(entry.size));
  ASSERT_EQ(units.size(), 1u);
  Fields header = bitstream_syntax::parse_slice_header(
      units[0], Fields{{"log2_max_frame_num_minus4", setup.sps.log2_max_frame_num - 4}, {"pic_order_cnt_type", 2}},
      Fields{{"entropy_coding_mode_flag", 1}, {"deblocking_filter_control_present_flag", 1}});
  EXPECT_EQ(header.at("cabac_init_idc"), 2);
  const std::vector<uint8_t> &rbsp = units[0].rbsp;
  // The RBSP is exactly the header bytes plus the coder bytes, so slice_nal_finish adds no
  // trailing bits after the flush, and the last byte is nonzero.
  EXPECT_EQ(int(rbsp.size()), header_bytes + int(cabac.coder.cur - cabac.coder.start));
  EXPECT_NE(rbsp.back(), 0);
  bitwriter_free(&w);
}

}  // namespace
