// Reconfiguration of a running encoder: new rate targets, QP bounds, AQ
// settings, frame rate and the screen tune's fine-tune selector go into the
// pending record, which the next encode call makes current. One table names
// the fields it follows and when; it drives the change test, the apply step
// and the log line. A second names the fields kept as opened, a third those
// it never reads.
#include "encode_reconfig.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>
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

// The two average-bitrate modes are one method to the rate control.
int32_t rate_method(int32_t rc_method) { return oriel_rc_is_average_bitrate(rc_method) ? ORIEL_RC_ABR : rc_method; }

// The caller's record read as open reads it, so that it compares with the
// pending record open made. What open brought into range (with a warning),
// or a VBV buffer it raised to one frame, stands for what open used as long
// as the caller gives it back unchanged. CRF aims at no average bitrate. A
// maximum rate of 0 stands for the bitrate, and so does one that open
// raised to the bitrate as long as the caller leaves it; any other is a cap,
// which the rate-control set-up keeps by bringing the bitrate down to it.
// With vfr, the time base open wrote back is not the caller's: its stamps
// count in the one it opened with.
oriel_param as_open_reads(const Encoder *e, const oriel_param &caller) {
  const CallerRecordAtOpen &opened = e->caller_at_open;
  oriel_param next = caller;
  // The caller's tool block is never read.
  for (const SettingRange &s : setting_ranges()) {
    if (s.place != SettingRange::kRecord) continue;
    const double given = s.read(caller);
    if (given == s.read(opened.record) && !setting_in_range(s, given)) s.write(next, s.read(opened.used));
  }
  if (next.vbv_bufsize == opened.record.vbv_bufsize) next.vbv_bufsize = opened.used.vbv_bufsize;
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

#define INT_FIELD(key, field) {key, FieldKind::kInt, &oriel_param::field, nullptr, nullptr, nullptr, nullptr}
#define FRACTION_FIELD(key, num, den) \
  {key, FieldKind::kFraction, &oriel_param::num, &oriel_param::den, nullptr, nullptr, nullptr}
#define FLOAT_FIELD(key, field) {key, FieldKind::kFloat, nullptr, nullptr, &oriel_param::field, nullptr, nullptr}
#define DOUBLE_FIELD(key, field) {key, FieldKind::kDouble, nullptr, nullptr, nullptr, &oriel_param::field, nullptr}
#define TEXT_FIELD(key, field) {key, FieldKind::kText, nullptr, nullptr, nullptr, nullptr, &oriel_param::field}
#define RATE_METHOD_FIELD(key, field) \
  {key, FieldKind::kRateMethod, &oriel_param::field, nullptr, nullptr, nullptr, nullptr}

// What a running encoder takes, each field under its condition.
const FollowedField kFollowedFields[] = {
    {FRACTION_FIELD("fr", fps_num, fps_den), ReconfigPart::kTiming, FollowCondition::kAlways, true},
    {INT_FIELD("vfr", vfr), ReconfigPart::kTiming, FollowCondition::kAlways, false},
    {FRACTION_FIELD("timebase", timebase_num, timebase_den), ReconfigPart::kTiming, FollowCondition::kUnderVfr, true},
    {INT_FIELD("bitrate", bitrate), ReconfigPart::kRateTargets, FollowCondition::kAverageBitrate, false},
    {INT_FIELD("vbv-maxrate", vbv_maxrate), ReconfigPart::kRateTargets, FollowCondition::kWithVbv, false},
    {INT_FIELD("vbv-bufsize", vbv_bufsize), ReconfigPart::kRateTargets, FollowCondition::kWithVbv, false},
    {FLOAT_FIELD("crf", crf), ReconfigPart::kRateTargets, FollowCondition::kCrf, false},
    {FLOAT_FIELD("crf-max", crf_max), ReconfigPart::kRateTargets, FollowCondition::kCrf, false},
    {FLOAT_FIELD("crf-min", crf_min), ReconfigPart::kRateTargets, FollowCondition::kCrf, false},
    {INT_FIELD("qp", qp), ReconfigPart::kRateTargets, FollowCondition::kConstantQp, false},
    {FLOAT_FIELD("rate-tolerance", rate_tolerance), ReconfigPart::kRateTargets, FollowCondition::kAlways, true},
    {INT_FIELD("qpmin", qpmin), ReconfigPart::kBounds, FollowCondition::kAlways, false},
    {INT_FIELD("qpmax", qpmax), ReconfigPart::kBounds, FollowCondition::kAlways, false},
    {INT_FIELD("qpmin_i", qpmin_i), ReconfigPart::kBounds, FollowCondition::kAlways, false},
    {INT_FIELD("qpmax_i", qpmax_i), ReconfigPart::kBounds, FollowCondition::kAlways, false},
    {INT_FIELD("qpmin-flat", qpmin_flat), ReconfigPart::kBounds, FollowCondition::kImportantArea, false},
    {INT_FIELD("qpmin-cplx", qpmin_cplx), ReconfigPart::kBounds, FollowCondition::kImportantArea, false},
    {INT_FIELD("aqcost-thres", aqcost_thres), ReconfigPart::kBounds, FollowCondition::kAlways, false},
    {INT_FIELD("aq-mode", aq_mode), ReconfigPart::kTuning, FollowCondition::kAlways, false},
    {FLOAT_FIELD("aq-strength", aq_strength), ReconfigPart::kTuning, FollowCondition::kAlways, false},
    {INT_FIELD("fine-tune", fine_tune), ReconfigPart::kTuning, FollowCondition::kScreenRetune, false},
    {INT_FIELD("preset", preset), ReconfigPart::kTuning, FollowCondition::kScreenRetune, false},
};

// What a running encoder keeps as open set it: the tune, the rate-control
// method, the picture, the key-frame distance, the layering, the threads
// and what the parameter sets carry were laid out then.
const ReconfigField kFixedFields[] = {
    TEXT_FIELD("tune", tune),
    RATE_METHOD_FIELD("rc", rc_method),
    INT_FIELD("wdt", width),
    INT_FIELD("hgt", height),
    INT_FIELD("chroma_format", chroma_format),
    INT_FIELD("keyint", keyint),
    INT_FIELD("keyint_min", keyint_min),
    INT_FIELD("sub-layer", sub_layer),
    INT_FIELD("svc-gop8", svc_gop8),
    FLOAT_FIELD("ipratio", ipratio),
    DOUBLE_FIELD("vbv-init", vbv_init),
    INT_FIELD("frame-threads", frame_threads),
    INT_FIELD("repeat_headers", repeat_headers),
    INT_FIELD("vui", vui),
    INT_FIELD("range", range),
    INT_FIELD("colorprim", colorprim),
    INT_FIELD("transfer", transfer),
    INT_FIELD("colormatrix", colormatrix),
    INT_FIELD("crop_left", crop_left),
    INT_FIELD("crop_top", crop_top),
    INT_FIELD("crop_right", crop_right),
    INT_FIELD("crop_bottom", crop_bottom),
};
#undef INT_FIELD
#undef FRACTION_FIELD
#undef FLOAT_FIELD
#undef DOUBLE_FIELD
#undef TEXT_FIELD
#undef RATE_METHOD_FIELD

#define UNREAD(field, why) {#field, offsetof(oriel_param, field), sizeof(oriel_param::field), why}
const UnreadField kUnreadFields[] = {
    UNREAD(importarea_on, "derived from the tune and the QP floors, as at open"),
    UNREAD(cpu_flags, "the kernels were chosen at open"),
    UNREAD(log_level, "the log keeps the callback and level open was given"),
    UNREAD(log_callback, "the log keeps the callback and level open was given"),
    UNREAD(log_user, "the log keeps the callback and level open was given"),
    UNREAD(log_psnr, "the statistics keep what open was given"),
    UNREAD(cfg, "the encoder codes with its own tool block, taken at open"),
};
#undef UNREAD

bool field_finite(const ReconfigField &f, const oriel_param &p) {
  switch (f.kind) {
    case FieldKind::kFloat:
      return std::isfinite(p.*f.float_value);
    case FieldKind::kDouble:
      return std::isfinite(p.*f.double_value);
    case FieldKind::kInt:
    case FieldKind::kFraction:
    case FieldKind::kText:
    case FieldKind::kRateMethod:
      return true;
  }
  return true;
}

bool field_differs(const ReconfigField &f, const oriel_param &a, const oriel_param &b) {
  switch (f.kind) {
    case FieldKind::kInt:
      return a.*f.value != b.*f.value;
    case FieldKind::kFraction:
      return a.*f.value != b.*f.value || a.*f.denominator != b.*f.denominator;
    case FieldKind::kFloat:
      return differs(a.*f.float_value, b.*f.float_value);
    case FieldKind::kDouble:
      return !(a.*f.double_value == b.*f.double_value);
    case FieldKind::kText:
      return std::strncmp(a.*f.text, b.*f.text, ORIEL_TUNE_SIZE) != 0;
    case FieldKind::kRateMethod:
      return rate_method(a.*f.value) != rate_method(b.*f.value);
  }
  return true;
}

bool field_usable(const FollowedField &followed, const oriel_param &next) {
  if (!followed.positive_only) return true;
  const ReconfigField &f = followed.field;
  switch (f.kind) {
    case FieldKind::kInt:
    case FieldKind::kRateMethod:
      return next.*f.value > 0;
    case FieldKind::kFraction:
      return next.*f.value > 0 && next.*f.denominator > 0;
    case FieldKind::kFloat:
      return next.*f.float_value > 0;
    case FieldKind::kDouble:
      return next.*f.double_value > 0;
    case FieldKind::kText:
      return (next.*f.text)[0] != '\0';
  }
  return false;
}

void copy_field(const ReconfigField &f, oriel_param &to, const oriel_param &from) {
  switch (f.kind) {
    case FieldKind::kInt:
    case FieldKind::kRateMethod:
      to.*f.value = from.*f.value;
      return;
    case FieldKind::kFraction:
      to.*f.value = from.*f.value;
      to.*f.denominator = from.*f.denominator;
      return;
    case FieldKind::kFloat:
      to.*f.float_value = from.*f.float_value;
      return;
    case FieldKind::kDouble:
      to.*f.double_value = from.*f.double_value;
      return;
    case FieldKind::kText:
      std::memcpy(to.*f.text, from.*f.text, ORIEL_TUNE_SIZE);
      return;
  }
}

}  // namespace

std::string record_field_text(const oriel_param &p, const ReconfigField &f) {
  char text[48];
  switch (f.kind) {
    case FieldKind::kInt:
    case FieldKind::kRateMethod:
      std::snprintf(text, sizeof text, "%d", p.*f.value);
      break;
    case FieldKind::kFraction:
      std::snprintf(text, sizeof text, "%d/%d", p.*f.value, p.*f.denominator);
      break;
    case FieldKind::kFloat:
      std::snprintf(text, sizeof text, "%g", static_cast<double>(p.*f.float_value));
      break;
    case FieldKind::kDouble:
      std::snprintf(text, sizeof text, "%g", p.*f.double_value);
      break;
    case FieldKind::kText:
      // A record built by hand may leave the name without its terminator.
      std::snprintf(text, sizeof text, "%.*s", ORIEL_TUNE_SIZE, p.*f.text);
      break;
  }
  return text;
}

namespace {

// "key old -> new"
std::string change_text(const ReconfigField &f, const oriel_param &before, const oriel_param &after) {
  return std::string(f.key) + " " + record_field_text(before, f) + " -> " + record_field_text(after, f);
}

void append(std::string &list, const std::string &item) { list += (list.empty() ? "" : ", ") + item; }

bool params_changed(const oriel_param &old_p, const oriel_param &new_p) {
  if (rate_method(old_p.rc_method) != rate_method(new_p.rc_method) ||
      ratecontrol_vbv_runs(old_p) != ratecontrol_vbv_runs(new_p))
    return true;
  for (const FollowedField &f : kFollowedFields)
    if (reconfig_follows(f.when, old_p, new_p) && field_differs(f.field, old_p, new_p)) return true;
  return false;
}

std::string condition_text(FollowCondition when) {
  switch (when) {
    case FollowCondition::kAlways:
      return "";
    case FollowCondition::kConstantQp:
      return "only under constant QP";
    case FollowCondition::kAverageBitrate:
      return "only under average bitrate";
    case FollowCondition::kCrf:
      return "only under CRF";
    case FollowCondition::kWithVbv:
      return "only with a VBV";
    case FollowCondition::kUnderVfr:
      return "only with vfr";
    case FollowCondition::kScreenRetune:
      return std::string("only under ") + tune_screen_retune_rule();
    case FollowCondition::kImportantArea:
      return std::string("only under the screen tools: ") + tune_floors_rule();
  }
  return "";
}

// Whether a followed field outside its condition is a change the caller
// loses. The targets of the other rate-control methods and the time base
// without vfr are read only under them, as at open, which reads the record
// the same way.
bool named_when_not_followed(FollowCondition when) {
  switch (when) {
    case FollowCondition::kAlways:
    case FollowCondition::kWithVbv:
    case FollowCondition::kScreenRetune:
    case FollowCondition::kImportantArea:
      return true;
    case FollowCondition::kConstantQp:
    case FollowCondition::kAverageBitrate:
    case FollowCondition::kCrf:
    case FollowCondition::kUnderVfr:
      return false;
  }
  return true;
}

// What the caller changed since open that the running encoder does not
// take, each named with its change and why: taking the rest would answer
// success for a change that was not made.
std::string fields_not_taken(const Encoder *e, const oriel_param &caller, const oriel_param &next) {
  const oriel_param &opened = e->caller_at_open.record;
  std::string fields;
  for (const ReconfigField &f : kFixedFields)
    if (field_differs(f, opened, caller)) append(fields, change_text(f, opened, caller) + " (kept as opened)");
  for (const FollowedField &f : kFollowedFields) {
    if (!named_when_not_followed(f.when) || !field_differs(f.field, opened, caller)) continue;
    if (!reconfig_follows(f.when, *e->pending_params, next))
      append(fields, change_text(f.field, opened, caller) + " (" + condition_text(f.when) + ")");
    else if (!field_usable(f, next))
      append(fields, change_text(f.field, opened, caller) + " (only above 0)");
  }
  return fields;
}

// Takes the fields of one part that the encoder follows and that differ;
// true when it took any.
bool take_part(ReconfigPart part, oriel_param &pending, const oriel_param &next) {
  bool taken = false;
  for (const FollowedField &f : kFollowedFields) {
    if (f.part != part || !reconfig_follows(f.when, pending, next) || !field_usable(f, next)) continue;
    if (!field_differs(f.field, pending, next)) continue;
    copy_field(f.field, pending, next);
    taken = true;
  }
  return taken;
}

// Frame rate, vfr and the stamps' clock.
bool apply_timing(oriel_param &pending, const oriel_param &next) {
  const bool mark = take_part(ReconfigPart::kTiming, pending, next);
  return frame_rate_time_base(pending, next.fps_num, next.fps_den) || mark;
}

// Rate targets follow with or without a VBV: set-up rescales the
// average-bitrate sums to a new target and recomputes the rate factor and
// its bounds of a new CRF, neither of which needs a buffer.
bool apply_rate_targets(oriel_param &pending, const oriel_param &next) {
  return take_part(ReconfigPart::kRateTargets, pending, next);
}

bool apply_bounds(oriel_param &pending, const oriel_param &next) {
  return take_part(ReconfigPart::kBounds, pending, next);
}

// AQ as open settles it, and the screen tune's selector and preset, whose
// re-tune commit_retune runs.
bool apply_tuning(oriel_param &pending, const oriel_param &next) {
  const oriel_param before = pending;
  const bool retune = take_part(ReconfigPart::kTuning, pending, next) &&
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
  switch (rate_method(p.rc_method)) {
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
  if (rate_method(pending.rc_method) != rate_method(next.rc_method)) {
    char from[64], to[64];
    describe_rate_method(pending, from, sizeof from);
    describe_rate_method(next, to, sizeof to);
    oriel_log(e->current_params, ORIEL_LOG_WARNING,
              "reconfig refused: the rate-control method cannot change while encoding (%s -> %s); nothing "
              "changed\n",
              from, to);
    return true;
  }
  if (ratecontrol_vbv_runs(pending) != ratecontrol_vbv_runs(next)) {
    oriel_log(e->current_params, ORIEL_LOG_WARNING,
              "reconfig refused: the VBV cannot be switched %s while encoding (vbv-maxrate %d -> %d, "
              "vbv-bufsize %d -> %d); nothing changed\n",
              ratecontrol_vbv_runs(pending) ? "off" : "on", pending.vbv_maxrate, next.vbv_maxrate, pending.vbv_bufsize,
              next.vbv_bufsize);
    return true;
  }
  return false;
}

// Values that no setting of open means: rates below 0, a lowest QP above
// the highest, a float that is not a number or infinite, and, given anew, a
// frame rate of 0 or below (a record that never had one runs at 25). Named
// in a warning.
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
  if (const ReconfigField *f = record_non_finite_field(caller)) {
    oriel_log(log, ORIEL_LOG_WARNING, "reconfig refused: %s %s is not a finite number; nothing changed\n", f->key,
              record_field_text(caller, *f).c_str());
    return true;
  }
  const bool new_fps = caller.fps_num != opened.fps_num || caller.fps_den != opened.fps_den;
  if (new_fps && (caller.fps_num <= 0 || caller.fps_den <= 0)) {
    oriel_log(log, ORIEL_LOG_WARNING, "reconfig refused: fr %d/%d is not a frame rate; nothing changed\n",
              caller.fps_num, caller.fps_den);
    return true;
  }
  return false;
}

// A value outside the range open brings it into, where it is read: open
// clamps it with a warning (or refuses it), and a running encoder refuses
// it, naming it. Read as open reads the record, so one that open clamped
// and the caller gives back unchanged stands for what open used.
bool refused_out_of_range(const Encoder *e, const oriel_param &next) {
  for (const SettingRange &s : setting_ranges()) {
    if (s.place != SettingRange::kRecord || (s.used && !s.used(next)) || setting_in_range(s, s.read(next))) continue;
    oriel_log(e->current_params, ORIEL_LOG_WARNING, "reconfig refused: %s %s; nothing changed\n", s.key,
              out_of_range_text(s, s.read(next)).c_str());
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
            "reconfig refused: bitrate %d, vbv-maxrate %d, vbv-bufsize %d and fr %d/%d pass level %d.%d of the "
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
    if (record_field_text(before, f.field) != record_field_text(after, f.field))
      append(taken, change_text(f.field, before, after));
  if (!taken.empty()) oriel_log(e->current_params, ORIEL_LOG_INFO, "reconfig: %s\n", taken.c_str());
  if (e->current_params->log_level >= ORIEL_LOG_DEBUG) print_config(after, e->current_params->log_level, true);
}

}  // namespace

const ReconfigField *record_non_finite_field(const oriel_param &p) {
  for (const FollowedField &f : kFollowedFields)
    if (!field_finite(f.field, p)) return &f.field;
  for (const ReconfigField &f : kFixedFields)
    if (!field_finite(f, p)) return &f;
  return nullptr;
}

RowList<FollowedField> reconfig_followed_fields() { return {kFollowedFields, std::size(kFollowedFields)}; }
RowList<ReconfigField> reconfig_fixed_fields() { return {kFixedFields, std::size(kFixedFields)}; }
RowList<UnreadField> reconfig_unread_fields() { return {kUnreadFields, std::size(kUnreadFields)}; }

// Judged on the pending record and the new one; both have the same method
// and tune, or are refused.
bool reconfig_follows(FollowCondition when, const oriel_param &pending, const oriel_param &next) {
  switch (when) {
    case FollowCondition::kAlways:
      return true;
    case FollowCondition::kConstantQp:
      return pending.rc_method == ORIEL_RC_CQP;
    case FollowCondition::kAverageBitrate:
      return aims_at_average_bitrate(pending);
    case FollowCondition::kCrf:
      return pending.rc_method == ORIEL_RC_CRF;
    case FollowCondition::kWithVbv:
      return ratecontrol_vbv_runs(pending) && ratecontrol_vbv_runs(next);
    case FollowCondition::kUnderVfr:
      // A record that switches vfr differs in it anyway.
      return next.vfr != 0;
    case FollowCondition::kScreenRetune:
      return tune_screen_retunes(pending);
    case FollowCondition::kImportantArea:
      // With the selector the record brings: a new one re-tunes at once.
      return tune_derives_important_area(next);
  }
  return false;
}

int32_t encoder_reconfig(Encoder *e, const oriel_param *caller) {
  if (refused_as_invalid(e, *caller)) return 1;
  const oriel_param next = as_open_reads(e, *caller);
  if (refused_out_of_range(e, next)) return 1;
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
  bool mark = changed && apply_param_changes(taken, next);
  // The switch of the QP floors as open derives it, from the record as
  // given: a new floor, bound or selector acts at once.
  taken.importarea_on = important_area_switch(*caller);
  mark |= taken.importarea_on != e->pending_params->importarea_on;
  if (refused_beyond_level(e, taken)) return 1;
  const oriel_param before = *e->pending_params;
  *e->pending_params = taken;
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
