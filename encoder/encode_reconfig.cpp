// Reconfiguration of a running encoder: new rate targets, QP bounds, AQ
// settings, frame rate and the screen tune's fine-tune selector go into the
// pending record, which the next encode call makes current. One table names
// the fields it follows and when; it drives the change test, the apply step
// and the log line.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "config_print.h"
#include "encoder.h"
#include "geometry.h"
#include "log.h"
#include "ratecontrol.h"
#include "tool_config.h"
#include "tune.h"
#include "validate.h"

namespace oriel_ns {

namespace {

// Float comparison in which NaN always differs.
bool differs(float a, float b) { return !(a == b); }

bool is_screen(const oriel_param &p) { return std::strcmp(p.tune, "meetingScreen") == 0; }

bool has_vbv(const oriel_param &p) { return p.vbv_maxrate > 0 && p.vbv_bufsize > 0; }

// The two average-bitrate modes are one method to the rate control.
int32_t rate_method(const oriel_param &p) { return aims_at_average_bitrate(p) ? ORIEL_RC_ABR : p.rc_method; }

// The caller's record read as open reads it, so that it compares with the
// pending record open made. CRF aims at no average bitrate. A maximum rate
// of 0 stands for the bitrate, and so does one that open raised to the
// bitrate as long as the caller leaves it; any other is a cap, which the
// rate-control set-up keeps by bringing the bitrate down to it. With vfr,
// the time base open wrote back is not the caller's: its stamps count in
// the one it opened with.
oriel_param as_open_reads(const Encoder *e, const oriel_param &caller) {
  const CallerRecordAtOpen &opened = e->caller_at_open;
  oriel_param next = caller;
  if (next.rc_method == ORIEL_RC_CRF) next.bitrate = 0;
  if (next.vbv_maxrate == 0 || (opened.vbv_maxrate_raised && next.vbv_maxrate == opened.record.vbv_maxrate))
    next.vbv_maxrate = ratecontrol_vbv_maxrate(next);
  const bool written_back =
      next.timebase_num == opened.record.timebase_num && next.timebase_den == opened.record.timebase_den;
  if (next.vfr && written_back && opened.stamp_clock_num > 0) {
    next.timebase_num = opened.stamp_clock_num;
    next.timebase_den = opened.stamp_clock_den;
  }
  return next;
}

// When reconfiguration follows a field of the record.
enum class Condition {
  kAlways,
  kConstantQp,      // the rate control's QP
  kAverageBitrate,  // the target of both average-bitrate modes
  kCrf,
  kWithVbv,         // a buffer on both sides: switching it is refused
  kUnderVfr,        // the stamps' clock; without vfr the ticks are frames
  kScreenRetune,    // the screen tune's tools, re-tuned outside constant QP
};

// The part of the apply step that takes a field.
enum class Part { kTiming, kRateTargets, kBounds, kTuning };

// A field of the record named by its option key (or, without one, by its
// name): an integer, a fraction of two, a float or a double.
struct Setting {
  const char *key;
  int32_t oriel_param::*value;
  int32_t oriel_param::*denominator;
  float oriel_param::*float_value;
  double oriel_param::*double_value;
};

#define INT_SETTING(key, field) {key, &oriel_param::field, nullptr, nullptr, nullptr}
#define FRACTION_SETTING(key, num, den) {key, &oriel_param::num, &oriel_param::den, nullptr, nullptr}
#define FLOAT_SETTING(key, field) {key, nullptr, nullptr, &oriel_param::field, nullptr}
#define DOUBLE_SETTING(key, field) {key, nullptr, nullptr, nullptr, &oriel_param::field}

// A field that reconfiguration follows.
struct FollowedField {
  Setting setting;
  Part part;
  Condition when;
  // Values of 0 or less are left as they are (both terms of a fraction).
  bool positive_only;
};

const FollowedField kFollowedFields[] = {
    {FRACTION_SETTING("fps", fps_num, fps_den), Part::kTiming, Condition::kAlways, true},
    {INT_SETTING("vfr", vfr), Part::kTiming, Condition::kAlways, false},
    {FRACTION_SETTING("timebase", timebase_num, timebase_den), Part::kTiming, Condition::kUnderVfr, true},
    {INT_SETTING("bitrate", bitrate), Part::kRateTargets, Condition::kAverageBitrate, false},
    {INT_SETTING("vbv-maxrate", vbv_maxrate), Part::kRateTargets, Condition::kWithVbv, false},
    {INT_SETTING("vbv-bufsize", vbv_bufsize), Part::kRateTargets, Condition::kWithVbv, false},
    {FLOAT_SETTING("crf", crf), Part::kRateTargets, Condition::kCrf, false},
    {FLOAT_SETTING("crf-max", crf_max), Part::kRateTargets, Condition::kCrf, false},
    {FLOAT_SETTING("crf-min", crf_min), Part::kRateTargets, Condition::kCrf, false},
    {INT_SETTING("qp", qp), Part::kRateTargets, Condition::kConstantQp, false},
    {FLOAT_SETTING("rate-tolerance", rate_tolerance), Part::kRateTargets, Condition::kAlways, true},
    {INT_SETTING("qpmin", qpmin), Part::kBounds, Condition::kAlways, false},
    {INT_SETTING("qpmax", qpmax), Part::kBounds, Condition::kAlways, false},
    {INT_SETTING("qpmin_i", qpmin_i), Part::kBounds, Condition::kAlways, false},
    {INT_SETTING("qpmax_i", qpmax_i), Part::kBounds, Condition::kAlways, false},
    {INT_SETTING("qpmin-flat", qpmin_flat), Part::kBounds, Condition::kAlways, false},
    {INT_SETTING("qpmin-cplx", qpmin_cplx), Part::kBounds, Condition::kAlways, false},
    {INT_SETTING("aqcost-thres", aqcost_thres), Part::kBounds, Condition::kAlways, false},
    {INT_SETTING("aq-mode", aq_mode), Part::kTuning, Condition::kAlways, false},
    {FLOAT_SETTING("aq-strength", aq_strength), Part::kTuning, Condition::kAlways, false},
    {INT_SETTING("fine-tune", fine_tune), Part::kTuning, Condition::kScreenRetune, false},
    {INT_SETTING("preset", preset), Part::kTuning, Condition::kScreenRetune, false},
};

// What a running encoder keeps as open set it: the picture, the key-frame
// distance, the layering, the threads and what the parameter sets carry
// were laid out then. The tune is compared apart, as text.
const Setting kFixedSettings[] = {
    INT_SETTING("wdt", width),
    INT_SETTING("hgt", height),
    INT_SETTING("chroma_format", chroma_format),
    INT_SETTING("keyint", keyint),
    INT_SETTING("keyint_min", keyint_min),
    INT_SETTING("sub-layer", sub_layer),
    INT_SETTING("svc-gop8", svc_gop8),
    FLOAT_SETTING("ipratio", ipratio),
    DOUBLE_SETTING("vbv-init", vbv_init),
    INT_SETTING("frame-threads", frame_threads),
    INT_SETTING("repeat_headers", repeat_headers),
    INT_SETTING("vui", vui),
    INT_SETTING("range", range),
    INT_SETTING("colorprim", colorprim),
    INT_SETTING("transfer", transfer),
    INT_SETTING("colormatrix", colormatrix),
    INT_SETTING("crop_left", crop_left),
    INT_SETTING("crop_top", crop_top),
    INT_SETTING("crop_right", crop_right),
    INT_SETTING("crop_bottom", crop_bottom),
};

// Every float of the record: none has a meaning as NaN or infinity.
const Setting kFloatSettings[] = {
    FLOAT_SETTING("crf", crf),
    FLOAT_SETTING("crf-min", crf_min),
    FLOAT_SETTING("crf-max", crf_max),
    FLOAT_SETTING("rate-tolerance", rate_tolerance),
    FLOAT_SETTING("aq-strength", aq_strength),
    FLOAT_SETTING("ipratio", ipratio),
    DOUBLE_SETTING("vbv-init", vbv_init),
};
#undef INT_SETTING
#undef FRACTION_SETTING
#undef FLOAT_SETTING
#undef DOUBLE_SETTING

// Whether the running encoder follows a field, judged on its pending record
// and the new one; both have the same method and tune, or are refused.
bool follows(Condition when, const oriel_param &pending, const oriel_param &next) {
  switch (when) {
    case Condition::kAlways:
      return true;
    case Condition::kConstantQp:
      return pending.rc_method == ORIEL_RC_CQP;
    case Condition::kAverageBitrate:
      return aims_at_average_bitrate(pending);
    case Condition::kCrf:
      return pending.rc_method == ORIEL_RC_CRF;
    case Condition::kWithVbv:
      return has_vbv(pending) && has_vbv(next);
    case Condition::kUnderVfr:
      // A record that switches vfr differs in it anyway.
      return next.vfr != 0;
    case Condition::kScreenRetune:
      // Constant QP codes the screen tools whatever the selector says.
      return is_screen(pending) && pending.rc_method != ORIEL_RC_CQP;
  }
  return false;
}

const char *condition_text(Condition when) {
  switch (when) {
    case Condition::kAlways:
      return "";
    case Condition::kConstantQp:
      return "only under constant QP";
    case Condition::kAverageBitrate:
      return "only under average bitrate";
    case Condition::kCrf:
      return "only under CRF";
    case Condition::kWithVbv:
      return "only with a VBV";
    case Condition::kUnderVfr:
      return "only with vfr";
    case Condition::kScreenRetune:
      return "only under meetingScreen outside constant QP";
  }
  return "";
}

bool setting_differs(const Setting &s, const oriel_param &a, const oriel_param &b) {
  if (s.float_value) return differs(a.*s.float_value, b.*s.float_value);
  if (s.double_value) return !(a.*s.double_value == b.*s.double_value);
  return a.*s.value != b.*s.value || (s.denominator && a.*s.denominator != b.*s.denominator);
}

bool field_usable(const FollowedField &f, const oriel_param &next) {
  if (!f.positive_only) return true;
  if (f.setting.float_value) return next.*f.setting.float_value > 0;
  return next.*f.setting.value > 0 && next.*f.setting.denominator > 0;
}

void copy_setting(const Setting &s, oriel_param &to, const oriel_param &from) {
  if (s.float_value) {
    to.*s.float_value = from.*s.float_value;
    return;
  }
  to.*s.value = from.*s.value;
  if (s.denominator) to.*s.denominator = from.*s.denominator;
}

std::string setting_text(const oriel_param &p, const Setting &s) {
  char text[48];
  if (s.float_value)
    std::snprintf(text, sizeof text, "%g", static_cast<double>(p.*s.float_value));
  else if (s.double_value)
    std::snprintf(text, sizeof text, "%g", p.*s.double_value);
  else if (s.denominator)
    std::snprintf(text, sizeof text, "%d/%d", p.*s.value, p.*s.denominator);
  else
    std::snprintf(text, sizeof text, "%d", p.*s.value);
  return text;
}

// "key old -> new"
std::string change_text(const Setting &s, const oriel_param &before, const oriel_param &after) {
  return std::string(s.key) + " " + setting_text(before, s) + " -> " + setting_text(after, s);
}

void append(std::string &list, const std::string &item) { list += (list.empty() ? "" : ", ") + item; }

bool params_changed(const oriel_param &old_p, const oriel_param &new_p) {
  if (rate_method(old_p) != rate_method(new_p) || has_vbv(old_p) != has_vbv(new_p)) return true;
  for (const FollowedField &f : kFollowedFields)
    if (follows(f.when, old_p, new_p) && setting_differs(f.setting, old_p, new_p)) return true;
  return false;
}

// Whether a followed field outside its condition is a change the caller
// loses. The targets of the other rate-control methods and the time base
// without vfr are read only under them, as at open, which reads the record
// the same way.
bool named_when_not_followed(Condition when) {
  return when == Condition::kWithVbv || when == Condition::kScreenRetune || when == Condition::kAlways;
}

// What the caller changed since open that the running encoder does not
// take, each named with its change and why: taking the rest would answer
// success for a change that was not made.
std::string fields_not_taken(const Encoder *e, const oriel_param &caller, const oriel_param &next) {
  const oriel_param &opened = e->caller_at_open.record;
  std::string fields;
  if (std::strncmp(opened.tune, caller.tune, sizeof opened.tune) != 0)
    append(fields, std::string("tune ") + opened.tune + " -> " + caller.tune + " (kept as opened)");
  for (const Setting &s : kFixedSettings)
    if (setting_differs(s, opened, caller)) append(fields, change_text(s, opened, caller) + " (kept as opened)");
  for (const FollowedField &f : kFollowedFields) {
    if (!named_when_not_followed(f.when) || !setting_differs(f.setting, opened, caller)) continue;
    if (!follows(f.when, *e->pending_params, next))
      append(fields, change_text(f.setting, opened, caller) + " (" + condition_text(f.when) + ")");
    else if (!field_usable(f, next))
      append(fields, change_text(f.setting, opened, caller) + " (only above 0)");
  }
  return fields;
}

// Takes the fields of one part that the encoder follows and that differ;
// true when it took any.
bool take_part(Part part, oriel_param &pending, const oriel_param &next) {
  bool taken = false;
  for (const FollowedField &f : kFollowedFields) {
    if (f.part != part || !follows(f.when, pending, next) || !field_usable(f, next)) continue;
    if (!setting_differs(f.setting, pending, next)) continue;
    copy_setting(f.setting, pending, next);
    taken = true;
  }
  return taken;
}

// Frame rate, vfr and the stamps' clock. Without vfr the ticks are frames.
bool apply_timing(oriel_param &pending, const oriel_param &next) {
  bool mark = take_part(Part::kTiming, pending, next);
  if (pending.timebase_den == 0 || pending.timebase_num == 0 || pending.vfr == 0) {
    mark |= pending.timebase_den != next.fps_num || pending.timebase_num != next.fps_den;
    pending.timebase_den = next.fps_num;
    pending.timebase_num = next.fps_den;
  }
  return mark;
}

// Rate targets follow with or without a VBV: set-up rescales the
// average-bitrate sums to a new target and recomputes the rate factor and
// its bounds of a new CRF, neither of which needs a buffer.
bool apply_rate_targets(oriel_param &pending, const oriel_param &next) {
  return take_part(Part::kRateTargets, pending, next);
}

bool apply_bounds(oriel_param &pending, const oriel_param &next) { return take_part(Part::kBounds, pending, next); }

// AQ as open settles it, and the screen tune's selector and preset, whose
// re-tune commit_retune runs.
bool apply_tuning(oriel_param &pending, const oriel_param &next) {
  const oriel_param before = pending;
  const bool retune = take_part(Part::kTuning, pending, next) &&
                      (pending.fine_tune != before.fine_tune || pending.preset != before.preset);
  aq_rules(pending);
  return retune || pending.aq_mode != before.aq_mode || differs(pending.aq_strength, before.aq_strength);
}

// Copies what changed into taken, which holds the pending record; true when
// the frame encoders must re-run the rate-control set-up.
bool apply_param_changes(oriel_param &taken, const oriel_param &next) {
  bool mark = apply_timing(taken, next);
  mark |= apply_rate_targets(taken, next);
  mark |= apply_bounds(taken, next);
  mark |= apply_tuning(taken, next);
  return mark;
}

// The screen tune's tools for a new selector or preset act on the tool
// block at once; the revalidation works on the working record.
void commit_retune(Encoder *e, const oriel_param &before) {
  oriel_param &pending = *e->pending_params;
  if (pending.fine_tune == before.fine_tune && pending.preset == before.preset) return;
  tune_screen_refine(pending, ValidationScope{e->current_params, e->sps, e->geometry->mb_width, e->geometry->mb_height});
}

void describe_rate_method(const oriel_param &p, char *text, size_t size) {
  switch (rate_method(p)) {
    case ORIEL_RC_CQP:
      std::snprintf(text, size, "constant QP %d", p.qp);
      break;
    case ORIEL_RC_ABR:
      std::snprintf(text, size, "average bitrate %d kbit/s", p.bitrate);
      break;
    case ORIEL_RC_CRF:
      std::snprintf(text, size, "CRF %.1f", static_cast<double>(p.crf));
      break;
    default:
      std::snprintf(text, size, "rate-control method %d", p.rc_method);
      break;
  }
}

// The buffer model and the rate-control method are laid out at open: a record
// that would change the method, or switch the VBV on or off, cannot be
// applied, and taking the rest of it would answer success for a change that
// was not made. The method is named first: under another method the VBV
// fields read otherwise. Logs what was not taken.
bool refused_while_encoding(const Encoder *e, const oriel_param &next) {
  const oriel_param &pending = *e->pending_params;
  if (rate_method(pending) != rate_method(next)) {
    char from[64], to[64];
    describe_rate_method(pending, from, sizeof from);
    describe_rate_method(next, to, sizeof to);
    oriel_log(e->current_params, ORIEL_LOG_WARNING,
              "reconfig refused: the rate-control method cannot change while encoding (%s -> %s); nothing "
              "changed\n",
              from, to);
    return true;
  }
  if (has_vbv(pending) != has_vbv(next)) {
    oriel_log(e->current_params, ORIEL_LOG_WARNING,
              "reconfig refused: the VBV cannot be switched %s while encoding (vbv-maxrate %d -> %d, "
              "vbv-bufsize %d -> %d); nothing changed\n",
              has_vbv(pending) ? "off" : "on", pending.vbv_maxrate, next.vbv_maxrate, pending.vbv_bufsize,
              next.vbv_bufsize);
    return true;
  }
  return false;
}

// Values that no setting of open means: rates below 0, a lowest QP above
// the highest, a float that is not a number or infinite, and, given anew, a
// frame rate of 0 or below (a record that never had one runs at 25), an AQ
// mode that does not exist or a negative AQ strength. Named in a warning.
bool refused_as_invalid(const Encoder *e, const oriel_param &caller) {
  const oriel_param *log = e->current_params;
  const oriel_param &opened = e->caller_at_open.record;
  if (const RateSetting *negative = negative_rate(caller)) {
    oriel_log(log, ORIEL_LOG_WARNING, "reconfig refused: %s %d is negative; nothing changed\n", negative->key,
              caller.*negative->field);
    return true;
  }
  if (const QpBounds *inverted = inverted_qp_bounds(caller)) {
    oriel_log(log, ORIEL_LOG_WARNING, "reconfig refused: %s %d is above %s %d, no QP lies within both; nothing changed\n",
              inverted->low_key, caller.*inverted->low, inverted->high_key, caller.*inverted->high);
    return true;
  }
  for (const Setting &s : kFloatSettings) {
    const double value = s.float_value ? caller.*s.float_value : caller.*s.double_value;
    if (std::isfinite(value)) continue;
    oriel_log(log, ORIEL_LOG_WARNING, "reconfig refused: %s %s is not a finite number; nothing changed\n", s.key,
              setting_text(caller, s).c_str());
    return true;
  }
  const bool new_fps = caller.fps_num != opened.fps_num || caller.fps_den != opened.fps_den;
  if (new_fps && (caller.fps_num <= 0 || caller.fps_den <= 0)) {
    oriel_log(log, ORIEL_LOG_WARNING, "reconfig refused: fps %d/%d is not a frame rate; nothing changed\n",
              caller.fps_num, caller.fps_den);
    return true;
  }
  const bool new_aq = caller.aq_mode != opened.aq_mode || differs(caller.aq_strength, opened.aq_strength);
  if (new_aq && (!setting_in_range(*setting_range("aq-mode"), caller.aq_mode) ||
                 !setting_in_range(*setting_range("aq-strength"), caller.aq_strength))) {
    oriel_log(log, ORIEL_LOG_WARNING,
              "reconfig refused: aq-mode %d with aq-strength %g is not an adaptive quantisation (modes 0 to 3 and 5, "
              "strengths 0 and up); nothing changed\n",
              caller.aq_mode, static_cast<double>(caller.aq_strength));
    return true;
  }
  return false;
}

// The stream's parameter sets carry the level open chose (or was given): a
// rate, buffer or frame rate beyond its limits would make the stream break
// the level it claims, so such a change is refused, naming the limits.
bool refused_beyond_level(const Encoder *e, const oriel_param &taken) {
  const int32_t level_idc = taken.cfg->LevelIdc;
  oriel_param after = taken;
  const ValidationScope now{e->pending_params, e->sps, e->geometry->mb_width, e->geometry->mb_height};
  const ValidationScope then{&after, e->sps, e->geometry->mb_width, e->geometry->mb_height};
  // A picture beyond every level was coded past some limits from the start.
  const uint32_t passed = level_limits_exceeded(then, level_idc) & ~level_limits_exceeded(now, level_idc);
  if (!passed) return false;
  oriel_log(e->current_params, ORIEL_LOG_WARNING,
            "reconfig refused: bitrate %d, vbv-maxrate %d, vbv-bufsize %d and fps %d/%d pass level %d.%d of the "
            "stream, which allows at most %s; nothing changed\n",
            after.bitrate, after.vbv_maxrate, after.vbv_bufsize, after.fps_num, after.fps_den, level_idc / 10,
            level_idc % 10,
            level_limits_text(then, level_idc, passed).c_str());
  return true;
}

// One line naming what a change took, old -> new: a host may change its
// rate before every picture. The whole configuration only at the debug level.
void log_taken(const Encoder *e, const oriel_param &before) {
  const oriel_param &after = *e->pending_params;
  std::string taken;
  for (const FollowedField &f : kFollowedFields)
    if (setting_text(before, f.setting) != setting_text(after, f.setting))
      append(taken, change_text(f.setting, before, after));
  if (!taken.empty()) oriel_log(e->current_params, ORIEL_LOG_INFO, "reconfig: %s\n", taken.c_str());
  if (e->current_params->log_level >= ORIEL_LOG_DEBUG) print_config(after, e->current_params->log_level, true);
}

}  // namespace

int32_t encoder_reconfig(Encoder *e, const oriel_param *caller) {
  if (refused_as_invalid(e, *caller)) return 1;
  const oriel_param next = as_open_reads(e, *caller);
  const std::string not_taken = fields_not_taken(e, *caller, next);
  const bool changed = params_changed(*e->pending_params, next) || !not_taken.empty();
  if (e->reconfig_noop_seen && !changed) return 1;
  if (e->reconfig_pending && changed) return 1;
  if (refused_while_encoding(e, next)) return 1;
  if (!not_taken.empty()) {
    oriel_log(e->current_params, ORIEL_LOG_WARNING, "reconfig refused, not taken while encoding: %s; nothing changed\n",
              not_taken.c_str());
    return 1;
  }
  oriel_param taken = *e->pending_params;
  const bool mark = changed && apply_param_changes(taken, next);
  clamp_qp_limits(taken);
  if (refused_beyond_level(e, taken)) return 1;
  const oriel_param before = *e->pending_params;
  *e->pending_params = taken;
  e->pending_params->cfg->PeakRatetol = 0.2;
  commit_retune(e, before);
  if (mark) e->reconfig_pending = true;
  if (!changed) e->reconfig_noop_seen = true;
  log_taken(e, before);
  return 0;
}

}  // namespace oriel_ns

extern "C" int32_t oriel_encoder_reconfig(oriel_encoder *encoder, oriel_param *param) {
  if (!encoder || !param) return 1;
  return oriel_ns::encoder_reconfig(encoder, param);
}

extern "C" int32_t oriel_encoder_reconfig_pending(const oriel_encoder *encoder) {
  return encoder && encoder->reconfig_pending;
}
