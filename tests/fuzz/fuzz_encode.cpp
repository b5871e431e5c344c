// Fuzz target: encodes of small pictures with random tunes, presets, rate
// control, key-frame settings, temporal layers, picture types, time stamps
// and tool settings, some over longer streams, some with pairs parsed into
// the caller's record after open, some closed without a drain, some with
// reconfigurations between pictures; every stream must decode to the
// reconstruction.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_encode_check.h"
#include "fuzz_input.h"
#include "tool_config.h"

namespace {

// Option keys that change how pictures are coded, with the values tried.
struct ToolKey {
  const char *key;
  int32_t lo, hi;
};
const ToolKey kToolKeys[] = {
    {"deblock", 0, 1},          {"deblock-alpha", -8, 8},      {"deblock-beta", -8, 8},
    {"ref", 0, 17},             {"hb", 0, 1},                  {"trellis", 0, 3},
    {"aq-mode", 0, 3},          {"qpmin", 0, 60},              {"qpmax", 0, 60},
    {"qpmin-flat", 0, 51},      {"qpmin-cplx", 0, 51},         {"aqcost-thres", 0, 5000},
    {"ref-mask-p16x16", 0, 20}, {"mbtree", 0, 1},              {"mbtree-length", 0, 30},
    {"lookahead-length", 0, 30}, {"lookahead-delay", 0, 8},    {"lookahead-output", 0, 20},
    {"lookahead-cost-scale", 0, 110}, {"lookahead-cost-scale-th1", 0, 5000},
    {"lookahead-cost-scale-th2", 0, 5000}, {"decimate-thr", 0, 10}, {"adaptive-qcompress", 0, 1},
    {"intra8x8-th", 0, 5000},   {"intra8x8-scale", 0, 60},     {"opt-tmvp", 0, 60},
    {"fine-tune", -1, 3},       {"force-fine-tune", 0, 2},     {"fine-tune-test", 0, 2},
    {"row-delay", 0, 10},       {"cross-thr", 0, 100},         {"lookahead-threads", -1, 4},
    {"random-IDRInsert", 0, 1}, {"ipratio", 1, 3},             {"range", 0, 1},
};

void random_tools(fuzz::Input &in, oriel_param *p) {
  for (int64_t n = in.in_range(0, 8); n > 0; n--) {
    const ToolKey &k = in.pick(kToolKeys);
    oriel_param_parse(p, k.key, std::to_string(in.in_range(k.lo, k.hi)).c_str());
  }
  if (in.flag()) p->cfg->Transform8x8 = int32_t(in.in_range(0, 1));
  if (in.flag()) p->cfg->CabacInitIdc = int32_t(in.in_range(0, 3));
  if (in.flag()) p->cfg->MeMethod = int32_t(in.in_range(1, 3));
}

void random_rate_control(fuzz::Input &in, oriel_param *p) {
  switch (in.in_range(0, 3)) {
    case 0:
      oriel_param_parse(p, "qp", std::to_string(in.in_range(0, 51)).c_str());
      break;
    case 1:
      oriel_param_parse(p, "bitrate", std::to_string(in.in_range(1, 20000)).c_str());
      break;
    case 2:
      p->rc_method = ORIEL_RC_ABR2;
      p->bitrate = int32_t(in.in_range(1, 20000));
      break;
    default:
      oriel_param_parse(p, "crf", std::to_string(double(in.in_range(0, 5100)) / 100).c_str());
      if (in.flag()) p->crf_max = float(in.in_range(0, 51));
  }
  if (in.flag()) {
    p->vbv_maxrate = int32_t(in.in_range(1, 20000));
    p->vbv_bufsize = int32_t(in.in_range(1, 20000));
    p->vbv_init = double(in.in_range(0, 2000)) / 1000;
  }
}

int64_t next_pts(fuzz::Input &in, int64_t previous, size_t index) {
  switch (in.in_range(0, 3)) {
    case 0:
      return int64_t(index);
    case 1:  // any step forward or back, wrapping like a caller's counter would
      return int64_t(uint64_t(previous) + uint64_t(in.in_range(-3000, 3000)));
    case 2:
      return INT64_MAX - int64_t(in.in_range(0, 3));
    default:
      return int64_t(in.bits64());
  }
}

// Drawn after everything above, so that inputs saved before these existed
// keep their meaning: zero bytes leave the stream as it was.

// A longer stream: the pictures after the drawn ones move on from the last,
// with key-frame distances beyond the short streams' and a few type
// requests at drawn pictures (I pictures deep into a layer pattern).
void longer_stream(fuzz::Input &in, oriel_param *p, std::vector<fuzz::Frame> &frames) {
  const int64_t more = in.in_range(0, 31);
  const fuzz::Frame last = frames.back();
  for (int64_t i = 1; i <= more; i++) {
    fuzz::Frame f = last;
    f.type_request = ORIEL_TYPE_AUTO;
    f.pts = int64_t(uint64_t(last.pts) + uint64_t(i));
    f.seed = last.seed + uint32_t(i);
    frames.push_back(f);
  }
  p->keyint += int32_t(in.in_range(0, 63));
  for (int64_t n = in.in_range(0, 3); n > 0; n--) {
    fuzz::Frame &f = frames[size_t(in.in_range(0, int64_t(frames.size()) - 1))];
    f.type_request = int32_t(in.in_range(0, 7));
  }
}

// Pairs a careless caller parses into its record while the encoder runs,
// with values that would break the stream, overflow or read outside tables
// if they reached it; the picture size with the PSNR measured.
void parse_after_open(fuzz::Input &in, oriel_param *p, std::vector<fuzz::Frame> &frames) {
  static const char *const kKeys[] = {
      "deblock", "deblock-alpha", "deblock-beta", "ref", "hb", "trellis", "me", "preset", "aq-mode",
      "qpmin", "qpmax", "mbtree", "lookahead-cost-scale-th1", "decimate-thr", "cross-thr", "fine-tune",
      "row-delay", "keyint", "crf", "bitrate", "sub-layer", "svc-gop8", "wdt", "hgt", "log-psnr",
  };
  static const char *const kValues[] = {"-1", "0", "1", "2", "3", "12", "51", "2147483647", "99999999999", "nan"};
  if (in.flag()) {
    p->log_level = ORIEL_LOG_DEBUG;
    p->log_psnr = 1;
  }
  for (int64_t n = in.in_range(0, 3); n > 0; n--) {
    fuzz::Frame &f = frames[size_t(in.in_range(0, int64_t(frames.size()) - 1))];
    f.parse_key = in.pick(kKeys);
    f.parse_value = in.flag() ? std::to_string(in.int32()) : in.pick(kValues);
  }
}

// Strides: a host that sends every picture bottom-up or with padded rows,
// and a few planes of drawn pictures laid out otherwise, some with strides
// narrower than the plane (0 among them), which refuse their picture.
void plane_layouts(fuzz::Input &in, std::vector<fuzz::Frame> &frames) {
  fuzz::PlaneLayout host;
  host.bottom_up = in.flag();
  host.past_width = int32_t(in.in_range(0, 40));
  for (fuzz::Frame &f : frames)
    for (fuzz::PlaneLayout &layout : f.layout) layout = host;
  for (int64_t n = in.in_range(0, 3); n > 0; n--) {
    fuzz::Frame &f = frames[size_t(in.in_range(0, int64_t(frames.size()) - 1))];
    fuzz::PlaneLayout &layout = f.layout[in.in_range(0, 2)];
    layout.bottom_up = in.flag();
    layout.past_width = int32_t(in.in_range(-81, 40));
  }
}

// What a caller changes in its record between pictures and offers for
// reconfiguration: first targets, bounds, AQ, frame rate, time base and
// tuning within their ranges, which the running encoder may take (the least
// value of each a valid one), then what it must refuse or clamp: values out
// of range or not numbers, a VBV switched, a new size, method or layering.
struct RecordChange {
  int64_t lo, hi;
  void (*apply)(oriel_param &p, int64_t v);
};
const RecordChange kRecordChanges[] = {
    {1, 30000, [](oriel_param &p, int64_t v) { p.bitrate = int32_t(v); }},
    {1, 30000, [](oriel_param &p, int64_t v) { p.vbv_maxrate = int32_t(v); }},
    {1, 30000, [](oriel_param &p, int64_t v) { p.vbv_bufsize = int32_t(v); }},
    {0, 5100, [](oriel_param &p, int64_t v) { p.crf = float(v) / 100; }},
    {0, 5100, [](oriel_param &p, int64_t v) { p.crf_max = float(v) / 100; }},
    {0, 5100, [](oriel_param &p, int64_t v) { p.crf_min = float(v) / 100; }},
    {0, 69, [](oriel_param &p, int64_t v) { p.qp = int32_t(v); }},
    {0, 69, [](oriel_param &p, int64_t v) { p.qpmin = int32_t(v); }},
    {0, 69, [](oriel_param &p, int64_t v) { p.qpmax = int32_t(v); }},
    {0, 69, [](oriel_param &p, int64_t v) { p.qpmin_i = int32_t(v); }},
    {0, 69, [](oriel_param &p, int64_t v) { p.qpmax_i = int32_t(v); }},
    {0, 60, [](oriel_param &p, int64_t v) { p.qpmin_flat = p.qpmin_cplx = int32_t(v); }},
    {0, 60, [](oriel_param &p, int64_t v) { p.qpmin_cplx = int32_t(v); }},
    {0, 5000, [](oriel_param &p, int64_t v) { p.aqcost_thres = int32_t(v); }},
    {0, 5, [](oriel_param &p, int64_t v) { p.aq_mode = int32_t(v); }},
    {0, 1000, [](oriel_param &p, int64_t v) { p.aq_strength = float(v) / 100; }},
    {1, 500, [](oriel_param &p, int64_t v) { p.rate_tolerance = float(v) / 100; }},
    {1, 300, [](oriel_param &p, int64_t v) { p.fps_num = int32_t(v); }},
    {1, 1001, [](oriel_param &p, int64_t v) { p.fps_den = int32_t(v); }},
    {0, 1, [](oriel_param &p, int64_t v) { p.vfr = int32_t(v); }},
    {1, 90000, [](oriel_param &p, int64_t v) { p.timebase_num = 1, p.timebase_den = int32_t(v); }},
    {-1, 2, [](oriel_param &p, int64_t v) { p.fine_tune = int32_t(v); }},
    {0, 12, [](oriel_param &p, int64_t v) { p.preset = int32_t(v); }},
    // Values no running encoder may take as they are.
    {-10, 0, [](oriel_param &p, int64_t v) { p.bitrate = int32_t(v); }},
    {-10, 0, [](oriel_param &p, int64_t v) { p.vbv_maxrate = p.vbv_bufsize = int32_t(v); }},
    {-5, 75, [](oriel_param &p, int64_t v) { p.qpmin = p.qpmax_i = int32_t(v); }},
    {-1, 0, [](oriel_param &p, int64_t v) { p.fps_num = int32_t(v); }},
    {1, 1000, [](oriel_param &p, int64_t v) { p.aq_strength = float(v) * 1e30f / 1000; }},
    {0, 3, [](oriel_param &p, int64_t v) { p.rc_method = int32_t(v); }},
    {1, 4, [](oriel_param &p, int64_t v) { p.width += 2 * int32_t(v); }},
    {1, 300, [](oriel_param &p, int64_t v) { p.keyint = int32_t(v); }},
    {0, 2, [](oriel_param &p, int64_t v) { p.sub_layer = int32_t(v); }},
    {0, 2, [](oriel_param &p, int64_t v) {
       const float kNotNumbers[] = {NAN, INFINITY, -INFINITY};
       p.crf_max = p.aq_strength = kNotNumbers[v];
     }},
    {0, 1, [](oriel_param &p, int64_t v) { p.vbv_init = v ? NAN : 2.0; }},
};

// Reconfigurations between pictures, each of a few changes to the record.
void reconfig_between_pictures(fuzz::Input &in, std::vector<fuzz::Frame> &frames) {
  for (int64_t n = in.in_range(0, 3); n > 0; n--) {
    fuzz::Frame &f = frames[size_t(in.in_range(0, int64_t(frames.size()) - 1))];
    std::vector<std::pair<const RecordChange *, int64_t>> changes(size_t(in.in_range(1, 3)));
    for (auto &change : changes) {
      change.first = &in.pick(kRecordChanges);
      change.second = in.in_range(change.first->lo, change.first->hi);
    }
    f.reconfig = [changes, previous = f.reconfig](oriel_param &p) {
      if (previous) previous(p);
      for (const auto &change : changes) change.first->apply(p, change.second);
    };
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Input in(data, size);
  fuzz::Record record;
  oriel_param *p = record.param;
  static const char *const kTunes[] = {"zerolatency", "default", "meetingCamera", "meetingScreen", "meetingRecord"};
  p->preset = int32_t(in.in_range(0, 12));
  oriel_param_apply_preset(p);
  std::snprintf(p->tune, sizeof p->tune, "%s", in.pick(kTunes));
  // Even sides: open refuses odd ones under 4:2:0.
  p->width = 2 * int32_t(in.in_range(1, 40));
  p->height = 2 * int32_t(in.in_range(1, 40));
  static const int32_t kRates[][2] = {{30, 1}, {25, 1}, {30000, 1001}, {1, 1}, {240, 1}};
  const auto &rate = in.pick(kRates);
  p->fps_num = rate[0];
  p->fps_den = rate[1];
  if ((p->vfr = in.flag())) {
    p->timebase_num = 1;
    p->timebase_den = int32_t(in.in_range(1, 90000));
  }
  // Even crops that leave a picture; right and bottom only, since FFmpeg's
  // decoder keeps left and top crops to its alignment unless told otherwise.
  if (in.flag()) {
    p->crop_right = 2 * int32_t(in.in_range(0, (p->width - 2) / 2));
    p->crop_bottom = 2 * int32_t(in.in_range(0, (p->height - 2) / 2));
  }
  p->keyint = int32_t(in.in_range(0, 12));
  p->repeat_headers = in.flag();
  p->sub_layer = int32_t(in.in_range(0, 2));
  p->svc_gop8 = in.flag();
  p->frame_threads = int32_t(in.in_range(1, 4));
  random_rate_control(in, p);
  random_tools(in, p);

  std::vector<fuzz::Frame> frames(size_t(in.in_range(1, 8)));
  int64_t pts = 0;
  for (size_t i = 0; i < frames.size(); i++) {
    frames[i].type_request = int32_t(in.in_range(0, 7));
    frames[i].pts = pts = next_pts(in, pts, i);
    frames[i].seed = in.bits32();
    frames[i].pattern = uint8_t(in.in_range(0, 4));
  }
  longer_stream(in, p, frames);
  parse_after_open(in, p, frames);
  // Closing without a drain, the stream stops after a drawn picture.
  const bool drain = !in.flag();
  if (!drain) frames.resize(size_t(in.in_range(1, int64_t(frames.size()))));
  plane_layouts(in, frames);
  reconfig_between_pictures(in, frames);
  fuzz::encode_and_check(record, frames, drain);
  return 0;
}
