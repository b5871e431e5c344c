// The range of each setting that a key sets, and what open does with a value
// outside it: clamp it with one warning, or refuse the record.
#include <algorithm>
#include <cfloat>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "log.h"
#include "param_sets.h"
#include "ratecontrol.h"
#include "tool_config.h"
#include "validate.h"

namespace oriel_ns {

namespace {

bool is_cqp(const oriel_param &p) { return p.rc_method == ORIEL_RC_CQP; }
bool is_crf(const oriel_param &p) { return p.rc_method == ORIEL_RC_CRF; }
// Constant QP codes without AQ whatever the mode.
bool aq_runs(const oriel_param &p) { return p.aq_mode != 0 && p.rc_method != ORIEL_RC_CQP; }
// Layering and HB choose the reference count themselves.
bool ref_count_given(const oriel_param &p) { return !layering_sets_ref_count(p); }
// The reference lists hold no more pictures than the SPS declares (without
// layers a count by preset).
double references_coded(const oriel_param &p, double refs) {
  return std::min(refs, static_cast<double>(sps_reference_count(&p)));
}

// AQ has no mode 4.
bool aq_mode_exists(double mode) { return mode != 4; }

constexpr double kIntMax = INT32_MAX;
// Thresholds that are doubled, or summed with another, where they are used.
constexpr double kHalfIntMax = INT32_MAX / 2;
// Thresholds that are scaled by a lambda or a lambda table entry (below 2^16).
constexpr double kLambdaScaledMax = INT16_MAX;
// AQ moves a macroblock's QP by strength x 1.04 per doubling of its energy
// away from the centre. From about 10 the offsets pin most macroblocks to
// the ends of the QP scale: the rate target no longer chooses the quality
// (300 and 1000 kbit/s code within a dB of each other), and a stronger AQ
// only pins more.
constexpr double kAqStrengthMax = 10;

// The type, reader and writer of a field of the record or the tool block.
#define PARAM_INT(field)                                                                             \
  SettingRange::kInt, SettingRange::kRecord, [](const oriel_param &p) { return double(p.field); }, \
      [](oriel_param &p, double v) { p.field = static_cast<int32_t>(v); }
#define PARAM_FLOAT(field)                                                                             \
  SettingRange::kFloat, SettingRange::kRecord, [](const oriel_param &p) { return double(p.field); }, \
      [](oriel_param &p, double v) { p.field = static_cast<float>(v); }
#define PARAM_DOUBLE(field)                                                                       \
  SettingRange::kDouble, SettingRange::kRecord, [](const oriel_param &p) { return p.field; }, \
      [](oriel_param &p, double v) { p.field = v; }
#define TOOL_INT(field)                                                                                      \
  SettingRange::kInt, SettingRange::kToolBlock, [](const oriel_param &p) { return double(p.cfg->field); }, \
      [](oriel_param &p, double v) { p.cfg->field = static_cast<int32_t>(v); }

// Each range holds every value that codes as intended; a value outside
// either has no meaning or breaks the stream (a reference count of 0 writes
// a PPS no decoder takes, thresholds past these overflow where they are
// doubled or scaled).
const SettingRange kSettingRanges[] = {
    {"keyint", PARAM_INT(keyint), 1, 1 << 30, SettingRange::kClamp, nullptr, nullptr},
    {"qp", PARAM_INT(qp), 0, 69, SettingRange::kClamp, is_cqp, nullptr},
    {"qpmin", PARAM_INT(qpmin), 0, 69, SettingRange::kClamp, nullptr, nullptr},
    {"qpmax", PARAM_INT(qpmax), 0, 69, SettingRange::kClamp, nullptr, nullptr},
    {"qpmin_i", PARAM_INT(qpmin_i), 0, 69, SettingRange::kClamp, nullptr, nullptr},
    {"qpmax_i", PARAM_INT(qpmax_i), 0, 69, SettingRange::kClamp, nullptr, nullptr},
    {"crf", PARAM_FLOAT(crf), 0, 51, SettingRange::kClamp, is_crf, nullptr},
    {"crf-min", PARAM_FLOAT(crf_min), 0, 51, SettingRange::kClamp, is_crf, nullptr},
    {"crf-max", PARAM_FLOAT(crf_max), 0, 51, SettingRange::kClamp, is_crf, nullptr},
    {"ipratio", PARAM_FLOAT(ipratio), 0.01, 10, SettingRange::kClamp, nullptr, nullptr},
    {"aq-mode", PARAM_INT(aq_mode), 0, 5, SettingRange::kRefuse, nullptr, aq_mode_exists},
    {"aq-strength", PARAM_FLOAT(aq_strength), 0, kAqStrengthMax, SettingRange::kClamp, aq_runs, nullptr},
    {"vbv-init", PARAM_DOUBLE(vbv_init), 0, DBL_MAX, SettingRange::kClamp, ratecontrol_vbv_runs, nullptr},
    {"frame-threads", PARAM_INT(frame_threads), 0, 128, SettingRange::kClamp, nullptr, nullptr},
    {"ref", TOOL_INT(Ref), 1, 16, SettingRange::kClamp, ref_count_given, nullptr, references_coded},
    {"deblock-alpha", TOOL_INT(DeblockAlpha), -6, 6, SettingRange::kClamp, nullptr, nullptr},
    {"deblock-beta", TOOL_INT(DeblockBeta), -6, 6, SettingRange::kClamp, nullptr, nullptr},
    {"trellis", TOOL_INT(Trellis), 0, 2, SettingRange::kRefuse, nullptr, nullptr},
    {"ref-mask-p16x16", TOOL_INT(RefMaskP16x16), 0, kLambdaScaledMax, SettingRange::kClamp, nullptr, nullptr},
    {"decimate-thr", TOOL_INT(DecimateThresh), 0, kIntMax, SettingRange::kClamp, nullptr, nullptr},
    {"intra8x8-th", TOOL_INT(SkipPIntra8x8Th), 0, kIntMax, SettingRange::kClamp, nullptr, nullptr},
    {"intra8x8-scale", TOOL_INT(SkipPIntra8x8Scale), 0, kLambdaScaledMax, SettingRange::kClamp, nullptr, nullptr},
    {"opt-tmvp", TOOL_INT(OptTMVP), 0, kIntMax, SettingRange::kClamp, nullptr, nullptr},
    {"cross-thr", TOOL_INT(CrossSkip), 0, kHalfIntMax, SettingRange::kClamp, nullptr, nullptr},
    {"lookahead-cost-scale-th1", TOOL_INT(LHCostScaleCostTh1), 0, kHalfIntMax, SettingRange::kClamp, nullptr, nullptr},
    {"lookahead-cost-scale-th2", TOOL_INT(LHCostScaleCostTh2), 0, kHalfIntMax, SettingRange::kClamp, nullptr, nullptr},
    {"lookahead-threads", TOOL_INT(LHThreads), -1, 64, SettingRange::kClamp, nullptr, nullptr},
    {"lookahead-length", TOOL_INT(LHLength), 0, kHalfIntMax, SettingRange::kClamp, nullptr, nullptr},
    {"lookahead-delay", TOOL_INT(LHDelay), 0, kHalfIntMax, SettingRange::kClamp, nullptr, nullptr},
    {"lookahead-output", TOOL_INT(LHOutput), 0, kIntMax, SettingRange::kClamp, nullptr, nullptr},
    {"mbtree-length", TOOL_INT(MbtreeLength), 0, kIntMax, SettingRange::kClamp, nullptr, nullptr},
    {"row-delay", TOOL_INT(RowDelay), 0, kIntMax, SettingRange::kClamp, nullptr, nullptr},
};
#undef PARAM_INT
#undef PARAM_FLOAT
#undef PARAM_DOUBLE
#undef TOOL_INT

std::string value_text(const SettingRange &s, double v) {
  char text[32];
  if (s.type == SettingRange::kInt)
    std::snprintf(text, sizeof text, "%" PRId64, static_cast<int64_t>(v));
  else
    std::snprintf(text, sizeof text, "%g", v);
  return text;
}

std::string range_text(const SettingRange &s) {
  if (s.high >= (s.type == SettingRange::kInt ? kIntMax : double(FLT_MAX))) return value_text(s, s.low) + " or more";
  std::string text = value_text(s, s.low) + " to " + value_text(s, s.high);
  for (double v = s.low; s.admits && v <= s.high; v++)
    if (!s.admits(v)) text += ", not " + value_text(s, v);
  return text;
}

// A frame rate below 1 leaves the rate control its 25 fps.
void report_frame_rate(const oriel_param &p) {
  if (p.fps_num >= 1 && p.fps_den >= 1) return;
  oriel_log(&p, ORIEL_LOG_WARNING, "fr %d/%d is not a frame rate: the rate control assumes 25 fps\n", p.fps_num,
            p.fps_den);
}

// Whether the rules before the range check set the field whatever the
// caller gave: run from the caller's record with another value in range,
// they end at the same value.
bool rules_replace(const SettingRange &s, const oriel_param &given, const ValidationScope &scope) {
  oriel_param probe = given;
  EncToolConfig probe_cfg = *given.cfg;
  probe.cfg = &probe_cfg;
  const double nearest = nearest_in_range(s, s.read(given));
  s.write(probe, nearest_in_range(s, nearest < s.high ? nearest + 1 : nearest - 1));
  ValidationScope probe_scope = scope;
  probe_scope.current = &probe;
  tune_and_thread_rules(probe_scope);
  return s.read(probe) == s.read(*scope.current);
}

}  // namespace

SettingRanges setting_ranges() { return {std::begin(kSettingRanges), std::end(kSettingRanges)}; }

std::string out_of_range_text(const SettingRange &s, double v) {
  return value_text(s, v) + " is out of range (" + range_text(s) + ")";
}

const SettingRange *setting_range(const char *key) {
  for (const SettingRange &s : kSettingRanges)
    if (std::strcmp(s.key, key) == 0) return &s;
  return nullptr;
}

double nearest_in_range(const SettingRange &s, double v) {
  const double clamped = std::clamp(v, s.low, s.high);
  // As the field stores it: a bound kept as a float is that float.
  switch (s.type) {
    case SettingRange::kInt:
      return static_cast<int32_t>(clamped);
    case SettingRange::kFloat:
      return static_cast<float>(clamped);
    default:
      return clamped;
  }
}

bool setting_in_range(const SettingRange &s, double v) {
  return nearest_in_range(s, v) == v && (!s.admits || s.admits(v));
}

void clamp_to_range(oriel_param &p, const char *key) {
  const SettingRange &s = *setting_range(key);
  s.write(p, nearest_in_range(s, s.read(p)));
}

bool settings_in_range(const oriel_param &given, const ValidationScope &scope) {
  oriel_param &working = *scope.current;
  report_frame_rate(working);
  for (const SettingRange &s : kSettingRanges) {
    const double asked = s.read(given), nearest = nearest_in_range(s, asked);
    if (setting_in_range(s, asked) || (s.used && !s.used(working))) continue;
    // The caller's value is in use when open's rules left it, or clamped it
    // silently on the way; one that a tune or rule replaced is not, even
    // where the tune's value is the nearest (ref 0 where the tune sets 1).
    const double now = s.read(working);
    if (now != asked && (now != nearest || rules_replace(s, given, scope))) continue;
    if (s.action == SettingRange::kRefuse) {
      oriel_log(&working, ORIEL_LOG_ERROR, "%s %s\n", s.key, out_of_range_text(s, asked).c_str());
      return false;
    }
    const double coded = s.coded ? s.coded(working, nearest) : nearest;
    oriel_log(&working, ORIEL_LOG_WARNING, "%s %s: %s is used\n", s.key, out_of_range_text(s, asked).c_str(),
              value_text(s, coded).c_str());
    s.write(working, nearest);
  }
  return true;
}

}  // namespace oriel_ns
