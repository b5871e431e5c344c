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
  if (next.vbv_maxrate == 0 || (opened.vbv_maxrate_raised && next.vbv_maxrate == opened.vbv_maxrate))
    next.vbv_maxrate = ratecontrol_vbv_maxrate(next);
  const bool written_back = next.timebase_num == opened.timebase_num && next.timebase_den == opened.timebase_den;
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
  kScreenTune,      // the fine-tune selector, which re-tunes the tools
};

// The part of the apply step that takes a field.
enum class Part { kTiming, kRateTargets, kBounds, kTuning };

// A field that reconfiguration follows, named by its option key.
struct FollowedField {
  const char *key;
  Part part;
  Condition when;
  int32_t oriel_param::*value;
  int32_t oriel_param::*denominator;  // the value is a fraction when set
  float oriel_param::*float_value;
  // Values of 0 or less are left as they are (both terms of a fraction).
  bool positive_only;
};

#define INT_FIELD(key, part, when, field) {key, Part::part, Condition::when, &oriel_param::field, nullptr, nullptr, false}
#define FRACTION_FIELD(key, part, when, num, den) \
  {key, Part::part, Condition::when, &oriel_param::num, &oriel_param::den, nullptr, true}
#define FLOAT_FIELD(key, part, when, field, positive_only) \
  {key, Part::part, Condition::when, nullptr, nullptr, &oriel_param::field, positive_only}
const FollowedField kFollowedFields[] = {
    FRACTION_FIELD("fps", kTiming, kAlways, fps_num, fps_den),
    INT_FIELD("vfr", kTiming, kAlways, vfr),
    FRACTION_FIELD("timebase", kTiming, kUnderVfr, timebase_num, timebase_den),
    INT_FIELD("bitrate", kRateTargets, kAverageBitrate, bitrate),
    INT_FIELD("vbv-maxrate", kRateTargets, kWithVbv, vbv_maxrate),
    INT_FIELD("vbv-bufsize", kRateTargets, kWithVbv, vbv_bufsize),
    FLOAT_FIELD("crf", kRateTargets, kCrf, crf, false),
    INT_FIELD("qp", kRateTargets, kConstantQp, qp),
    FLOAT_FIELD("rate-tolerance", kRateTargets, kAlways, rate_tolerance, true),
    INT_FIELD("qpmin", kBounds, kAlways, qpmin),
    INT_FIELD("qpmax", kBounds, kAlways, qpmax),
    INT_FIELD("qpmin_i", kBounds, kAlways, qpmin_i),
    INT_FIELD("qpmax_i", kBounds, kAlways, qpmax_i),
    INT_FIELD("qpmin-flat", kBounds, kAlways, qpmin_flat),
    INT_FIELD("qpmin-cplx", kBounds, kAlways, qpmin_cplx),
    INT_FIELD("aqcost-thres", kBounds, kAlways, aqcost_thres),
    INT_FIELD("aq-mode", kTuning, kAlways, aq_mode),
    FLOAT_FIELD("aq-strength", kTuning, kAlways, aq_strength, false),
    INT_FIELD("fine-tune", kTuning, kScreenTune, fine_tune),
};
#undef INT_FIELD
#undef FRACTION_FIELD
#undef FLOAT_FIELD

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
    case Condition::kScreenTune:
      return is_screen(pending);
  }
  return false;
}

bool field_differs(const FollowedField &f, const oriel_param &a, const oriel_param &b) {
  if (f.float_value) return differs(a.*f.float_value, b.*f.float_value);
  return a.*f.value != b.*f.value || (f.denominator && a.*f.denominator != b.*f.denominator);
}

bool field_usable(const FollowedField &f, const oriel_param &next) {
  if (!f.positive_only) return true;
  if (f.float_value) return next.*f.float_value > 0;
  return next.*f.value > 0 && next.*f.denominator > 0;
}

void copy_field(const FollowedField &f, oriel_param &to, const oriel_param &from) {
  if (f.float_value) {
    to.*f.float_value = from.*f.float_value;
    return;
  }
  to.*f.value = from.*f.value;
  if (f.denominator) to.*f.denominator = from.*f.denominator;
}

bool params_changed(const oriel_param &old_p, const oriel_param &new_p) {
  if (rate_method(old_p) != rate_method(new_p) || has_vbv(old_p) != has_vbv(new_p)) return true;
  for (const FollowedField &f : kFollowedFields)
    if (follows(f.when, old_p, new_p) && field_differs(f, old_p, new_p)) return true;
  return false;
}

// Takes the fields of one part that the encoder follows and that differ;
// true when it took any.
bool take_part(Part part, oriel_param &pending, const oriel_param &next) {
  bool taken = false;
  for (const FollowedField &f : kFollowedFields) {
    if (f.part != part || !follows(f.when, pending, next) || !field_usable(f, next)) continue;
    if (!field_differs(f, pending, next)) continue;
    copy_field(f, pending, next);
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
// average-bitrate sums to a new target and recomputes the rate factor of a
// new CRF, neither of which needs a buffer.
bool apply_rate_targets(oriel_param &pending, const oriel_param &next) {
  return take_part(Part::kRateTargets, pending, next);
}

bool apply_bounds(oriel_param &pending, const oriel_param &next) { return take_part(Part::kBounds, pending, next); }

// AQ as open settles it, then the screen tune's fine-tune selector, whose
// re-tune acts on the tool block at once.
bool apply_tuning(Encoder *e, oriel_param &pending, const oriel_param &next) {
  const oriel_param before = pending;
  take_part(Part::kTuning, pending, next);
  aq_rules(pending);
  bool mark = pending.aq_mode != before.aq_mode || differs(pending.aq_strength, before.aq_strength);
  if (pending.fine_tune != before.fine_tune) {
    pending.preset = next.preset;
    if (pending.rc_method != ORIEL_RC_CQP) {
      mark = true;
      tune_screen_refine(pending,
                         ValidationScope{e->current_params, e->sps, e->geometry->mb_width, e->geometry->mb_height});
    }
  }
  return mark;
}

// Copies what changed into the pending record; true when the frame encoders
// must re-run the rate-control set-up.
bool apply_param_changes(Encoder *e, oriel_param &pending, const oriel_param &next) {
  bool mark = apply_timing(pending, next);
  mark |= apply_rate_targets(pending, next);
  mark |= apply_bounds(pending, next);
  mark |= apply_tuning(e, pending, next);
  return mark;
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

// Rates below 0 and a lowest QP above the highest, which open refuses too.
bool refused_as_invalid(const Encoder *e, const oriel_param &caller) {
  if (const RateSetting *negative = negative_rate(caller)) {
    oriel_log(e->current_params, ORIEL_LOG_WARNING, "reconfig refused: %s %d is negative; nothing changed\n",
              negative->key, caller.*negative->field);
    return true;
  }
  if (const QpBounds *inverted = inverted_qp_bounds(caller)) {
    oriel_log(e->current_params, ORIEL_LOG_WARNING,
              "reconfig refused: %s %d is above %s %d, no QP lies within both; nothing changed\n",
              inverted->low_key, caller.*inverted->low, inverted->high_key, caller.*inverted->high);
    return true;
  }
  return false;
}

std::string setting_text(const oriel_param &p, const FollowedField &s) {
  char text[48];
  if (s.float_value)
    std::snprintf(text, sizeof text, "%g", static_cast<double>(p.*s.float_value));
  else if (s.denominator)
    std::snprintf(text, sizeof text, "%d/%d", p.*s.value, p.*s.denominator);
  else
    std::snprintf(text, sizeof text, "%d", p.*s.value);
  return text;
}

// One line naming what a change took, old -> new: a host may change its
// rate before every picture. The whole configuration only at the debug level.
void log_taken(const Encoder *e, const oriel_param &before) {
  const oriel_param &after = *e->pending_params;
  std::string taken;
  for (const FollowedField &s : kFollowedFields) {
    const std::string from = setting_text(before, s), to = setting_text(after, s);
    if (from != to) taken += (taken.empty() ? "" : ", ") + std::string(s.key) + " " + from + " -> " + to;
  }
  if (!taken.empty()) oriel_log(e->current_params, ORIEL_LOG_INFO, "reconfig: %s\n", taken.c_str());
  if (e->current_params->log_level >= ORIEL_LOG_DEBUG) print_config(after, e->current_params->log_level, true);
}

}  // namespace

int32_t encoder_reconfig(Encoder *e, const oriel_param *caller) {
  if (refused_as_invalid(e, *caller)) return 1;
  const oriel_param next = as_open_reads(e, *caller);
  const bool changed = params_changed(*e->pending_params, next);
  if (e->reconfig_noop_seen && !changed) return 1;
  if (e->reconfig_pending && changed) return 1;
  if (refused_while_encoding(e, next)) return 1;
  const oriel_param before = *e->pending_params;
  e->pending_params->cfg->PeakRatetol = 0.2;
  if (changed && apply_param_changes(e, *e->pending_params, next)) e->reconfig_pending = true;
  clamp_qp_limits(*e->pending_params);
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
