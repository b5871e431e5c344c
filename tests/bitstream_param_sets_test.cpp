/*
 * Builds an SPS and a PPS from a parameter record, writes them as two NAL units, splits the Annex
 * B stream with the oracle reader and parses each RBSP into named fields. Each case edits a
 * default 1280x720, preset 10, level 31 record and lists only the fields it cares about, which
 * expect_fields compares; fields left out are not checked.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bitstream_syntax.h"
#include "nal.h"
#include "oracle/bit_reader.h"
#include "param_sets.h"
#include "tool_config.h"

using namespace oriel_ns;

namespace {

using bitstream_syntax::absent;
using bitstream_syntax::Fields;
using bitstream_syntax::parse_pps;
using bitstream_syntax::parse_sps;

// Defaults shared by every case; each case's setup changes them afterwards.
struct Params {
  oriel_param *p;
  Params() : p(oriel_param_alloc()) {
    oriel_param_default(p);
    p->width = 1280;
    p->height = 720;
    p->preset = 10;
    p->cfg->LevelIdc = 31;
    p->cfg->SvcMultiRef = 0;  // kept by validation only with three layers
  }
  ~Params() { oriel_param_free(p); }
};

struct Written {
  std::vector<uint8_t> stream;
  Fields sps, pps;
  oracle::NalUnit sps_unit, pps_unit;
};

// The PPS is filled from the SPS, so sps_fill must run first. One writer and one NalEntry serve
// both units, so each payload is copied out before the next write. The .at calls stop the test if
// fewer than two units come back.
Written write_both(const oriel_param *p) {
  SeqParamSet sps;
  PicParamSet pps;
  sps_fill(&sps, p);
  pps_fill(&pps, &sps, p);
  BitWriter w;
  bitwriter_init(&w, 10240);
  NalEntry e;
  Written out;
  sps_write(&w, &e, &sps);
  out.stream.assign(e.payload, e.payload + e.size);
  pps_write(&w, &e, &pps);
  out.stream.insert(out.stream.end(), e.payload, e.payload + e.size);
  bitwriter_free(&w);
  auto units = oracle::split_annexb(out.stream.data(), out.stream.size());
  EXPECT_EQ(units.size(), 2u);
  out.sps_unit = units.at(0);
  out.pps_unit = units.at(1);
  out.sps = parse_sps(out.sps_unit.rbsp);
  out.pps = parse_pps(out.pps_unit.rbsp);
  return out;
}

// setup edits the record before writing; sps and pps hold the fields to check.
struct Case {
  const char *name;
  std::function<void(oriel_param *)> setup;
  Fields sps;  // expected subset; `absent` marks a field that must not be written
  Fields pps;
};

// Three outcomes per expected key: absent demands that the key is not there, a key not found
// fails, and anything else must equal the parsed value.
void expect_fields(const Fields &actual, const Fields &expected, const std::string &what) {
  for (const auto &[key, value] : expected) {
    auto it = actual.find(key);
    if (value == absent) {
      EXPECT_EQ(it, actual.end()) << what << ": " << key << " should be absent";
    } else if (it == actual.end()) {
      ADD_FAILURE() << what << ": " << key << " missing";
    } else {
      EXPECT_EQ(it->second, value) << what << ": " << key;
    }
  }
}

TEST(ParamSets, FieldsReadBack) {
  // Worked sizes: 1280 / 16 = 80 and 720 / 16 = 45 macroblocks give 79 and 44. 1366 rounds up to
  // 86 macroblocks, 1376 columns, ten extra, cropped in units of two as 5; 1080 rounds up to 68
  // rows, 1088, eight extra, cropped as 4. Level 9 stands for level 1b: Main writes it as
  // level_idc 11 with constraint_set3_flag, High writes 9. The timing case expects time_scale
  // 60000, twice the 30000 time base denominator, with num_units_in_tick 1001.
  const Case cases[] = {
      {"720p CABAC 8x8 preset 10",
       [](oriel_param *) {},
       {{"profile_idc", 100},
        {"max_num_ref_frames", 3},
        {"log2_max_frame_num_minus4", 0},
        {"pic_order_cnt_type", 2},
        {"frame_cropping_flag", 0},
        {"pic_width_in_mbs_minus1", 79},
        {"pic_height_in_map_units_minus1", 44},
        {"vui_parameters_present_flag", 0},
        {"level_idc", 31},
        {"chroma_format_idc", 1},
        {"constraint_set1_flag", 0}},
       {{"entropy_coding_mode_flag", 1},
        {"transform_8x8_mode_flag", 1},
        {"num_ref_idx_l0_default_active_minus1", 2},
        {"deblocking_filter_control_present_flag", 1},
        {"pic_init_qp_minus26", 0}}},
      {"1366x768 crops 10 columns",
       [](oriel_param *p) {
         p->width = 1366;
         p->height = 768;
       },
       {{"pic_width_in_mbs_minus1", 85},
        {"frame_cropping_flag", 1},
        {"frame_crop_right_offset", 5},
        {"frame_crop_bottom_offset", 0},
        {"frame_crop_left_offset", 0}},
       {}},
      {"1920x1080 crops 8 rows",
       [](oriel_param *p) {
         p->width = 1920;
         p->height = 1080;
       },
       {{"pic_height_in_map_units_minus1", 67},
        {"frame_crop_bottom_offset", 4},
        {"frame_crop_right_offset", 0}},
       {}},
      {"CABAC without 8x8 is Main",
       [](oriel_param *p) { p->cfg->Transform8x8 = 0; },
       {{"profile_idc", 77}, {"constraint_set1_flag", 1}, {"chroma_format_idc", absent}},
       {{"has_8x8_extension", 0}}},
      {"CAVLC is High",
       [](oriel_param *p) {
         p->cfg->Cabac = 0;
         p->cfg->Transform8x8 = 0;
       },
       {{"profile_idc", 100}},
       {{"entropy_coding_mode_flag", 0}, {"has_8x8_extension", 0}}},
      {"level 1b in Main",
       [](oriel_param *p) {
         p->cfg->Transform8x8 = 0;
         p->cfg->LevelIdc = 9;
       },
       {{"level_idc", 11}, {"constraint_set3_flag", 1}},
       {}},
      {"level 9 in High",
       [](oriel_param *p) { p->cfg->LevelIdc = 9; },
       {{"level_idc", 9}, {"constraint_set3_flag", 0}},
       {}},
      {"keyint 1",
       [](oriel_param *p) { p->keyint = 1; },
       {{"max_num_ref_frames", 0}, {"constraint_set3_flag", 1}},
       {}},
      {"constant QP 0 never signals lossless",
       [](oriel_param *p) {
         // Constant QP 0 gives a PPS start of 0, hence -26, while the transform bypass flag stays
         // 0.
         p->rc_method = ORIEL_RC_CQP;
         p->qp = 0;
       },
       {{"qpprime_y_zero_transform_bypass_flag", 0}},
       {{"pic_init_qp_minus26", -26}}},
      {"average bitrate starts at 26",
       [](oriel_param *p) {
         // Under average bitrate the PPS starts at 26 whatever qp holds.
         p->rc_method = ORIEL_RC_ABR;
         p->qp = 40;
       },
       {},
       {{"pic_init_qp_minus26", 0}}},
      {"preset 5 with 16 minimum references",
       [](oriel_param *p) {
         p->preset = 5;
         p->cfg->SpsMinRef = 16;
       },
       {{"max_num_ref_frames", 16}, {"log2_max_frame_num_minus4", 1}},
       {{"num_ref_idx_l0_default_active_minus1", 3}}},
      {"svc-gop8 with three layers",
       [](oriel_param *p) {
         p->sub_layer = 2;
         p->svc_gop8 = 1;
         p->cfg->Ref = 2;
       },
       {{"log2_max_frame_num_minus4", 2},
        {"pic_order_cnt_type", 0},
        {"log2_max_pic_order_cnt_lsb_minus4", 1},
        {"max_num_ref_frames", 2}},
       {{"num_ref_idx_l0_default_active_minus1", 1}}},
      {"VUI with nothing to signal",
       [](oriel_param *p) {
         p->vui = 1;
         p->cfg->VideoFormat = 5;
       },
       {{"vui_parameters_present_flag", 1},
        {"video_signal_type_present_flag", 0},
        {"video_format", absent},
        {"timing_info_present_flag", 0},
        {"bitstream_restriction_flag", 0}},
       {}},
      {"VUI with colour, timing and restriction",
       [](oriel_param *p) {
         p->vui = 1;
         p->range = 1;
         p->colorprim = 1;
         p->transfer = 1;
         p->colormatrix = 1;
         p->cfg->VideoFormat = 9;
         p->timebase_num = 1001;
         p->timebase_den = 30000;
         p->cfg->BitstreamRestriction = 1;
         p->cfg->MvRange = 512;
         p->cfg->ChromaWeight = 1;
       },
       {{"video_signal_type_present_flag", 1},
        {"video_format", 5},
        {"video_full_range_flag", 1},
        {"colour_description_present_flag", 1},
        {"colour_primaries", 1},
        {"matrix_coefficients", 1},
        {"num_units_in_tick", 1001},
        {"time_scale", 60000},
        {"fixed_frame_rate_flag", 1},
        {"log2_max_mv_length_horizontal", 11},
        {"log2_max_mv_length_vertical", 11},
        {"max_dec_frame_buffering", 3},
        {"max_num_reorder_frames", 0}},
       {{"chroma_qp_index_offset", -1}, {"second_chroma_qp_index_offset", -1}}},
  };
  for (const auto &c : cases) {
    // A fresh record per case, so edits never carry over.
    Params params;
    c.setup(params.p);
    Written w = write_both(params.p);
    // Type 7 is an SPS and type 8 a PPS in H.264; the SPS goes out with nal_ref_idc 3.
    EXPECT_EQ(w.sps_unit.nal_unit_type, 7) << c.name;
    EXPECT_EQ(w.sps_unit.nal_ref_idc, 3) << c.name;
    EXPECT_EQ(w.pps_unit.nal_unit_type, 8) << c.name;
    // operator[] reads 0 for a key the parser did not record, so an absent flag fails here too.
    EXPECT_EQ(w.sps["trailing_bits_follow"], 1) << c.name;
    EXPECT_EQ(w.pps["trailing_bits_follow"], 1) << c.name;
    expect_fields(w.sps, c.sps, c.name);
    expect_fields(w.pps, c.pps, c.name);
  }
}

}  // namespace
