// Reconfiguration of a running encoder: new rate targets, QP bounds, AQ
// settings, frame rate and the screen tune's fine-tune selector go into the
// pending record, which the next encode call makes current.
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

bool params_changed(const oriel_param &old_p, const oriel_param &new_p) {
  return rate_method(old_p) != rate_method(new_p) || old_p.vbv_maxrate != new_p.vbv_maxrate ||
         old_p.vbv_bufsize != new_p.vbv_bufsize ||
         (old_p.bitrate != new_p.bitrate && aims_at_average_bitrate(old_p)) ||
         (old_p.qp != new_p.qp && old_p.rc_method == ORIEL_RC_CQP) ||
         (differs(old_p.crf, new_p.crf) && old_p.rc_method == ORIEL_RC_CRF) ||
         old_p.fps_num != new_p.fps_num || old_p.fps_den != new_p.fps_den || old_p.vfr != new_p.vfr ||
         (old_p.vfr && (old_p.timebase_num != new_p.timebase_num || old_p.timebase_den != new_p.timebase_den)) ||
         old_p.qpmax != new_p.qpmax || old_p.qpmin != new_p.qpmin ||
         (is_screen(old_p) && old_p.fine_tune != new_p.fine_tune) ||
         differs(old_p.rate_tolerance, new_p.rate_tolerance) || old_p.qpmin_i != new_p.qpmin_i ||
         old_p.qpmax_i != new_p.qpmax_i || old_p.qpmin_flat != new_p.qpmin_flat ||
         old_p.qpmin_cplx != new_p.qpmin_cplx || old_p.aqcost_thres != new_p.aqcost_thres ||
         old_p.aq_mode != new_p.aq_mode || differs(old_p.aq_strength, new_p.aq_strength);
}

// Copies what changed into the pending record; sets mark when the frame
// encoders must re-run the rate-control set-up.
void apply_param_changes(Encoder *e, oriel_param &pending, const oriel_param &next, bool &mark) {
  pending.cfg->PeakRatetol = 0.2;
  if (params_changed(pending, next)) {
    if (next.fps_num > 0 && next.fps_den > 0) {
      mark |= pending.fps_num != next.fps_num || pending.fps_den != next.fps_den;
      pending.fps_num = next.fps_num;
      pending.fps_den = next.fps_den;
    }
    if (next.vfr != pending.vfr) {
      mark = true;
      pending.vfr = next.vfr;
    }
    if (next.timebase_num > 0 && next.timebase_den > 0) {
      // With vfr the stamps count in it: the rate control must follow.
      mark |= pending.vfr && (pending.timebase_num != next.timebase_num || pending.timebase_den != next.timebase_den);
      pending.timebase_num = next.timebase_num;
      pending.timebase_den = next.timebase_den;
    }
    if (pending.timebase_den == 0 || pending.timebase_num == 0 || pending.vfr == 0) {
      mark |= pending.timebase_den != next.fps_num || pending.timebase_num != next.fps_den;
      pending.timebase_den = next.fps_num;
      pending.timebase_num = next.fps_den;
    }
    if (next.rate_tolerance > 0) {
      mark |= differs(pending.rate_tolerance, next.rate_tolerance);
      pending.rate_tolerance = next.rate_tolerance;
    }
    if (next.rc_method == ORIEL_RC_CQP) {
      if (pending.qp != next.qp) {
        mark = true;
        pending.qp = next.qp;
      }
      mark |= pending.qpmin != next.qpmin || pending.qpmax != next.qpmax;
      pending.qpmin = next.qpmin;
      pending.qpmax = next.qpmax;
    }
    if (has_vbv(pending) && has_vbv(next) &&
        (pending.vbv_maxrate != next.vbv_maxrate || pending.vbv_bufsize != next.vbv_bufsize)) {
      mark = true;
      pending.vbv_maxrate = next.vbv_maxrate;
      pending.vbv_bufsize = next.vbv_bufsize;
    }
    // Rate targets, QP bounds and AQ follow with or without a VBV: set-up
    // rescales the average-bitrate sums to a new target and recomputes the
    // rate factor of a new CRF, neither of which needs a buffer.
    if (pending.bitrate != next.bitrate) {
      mark = true;
      pending.bitrate = next.bitrate;
    }
    if (differs(pending.crf, next.crf)) {
      mark = true;
      pending.crf = next.crf;
    }
    int32_t oriel_param::*const bounds[] = {&oriel_param::qpmin,        &oriel_param::qpmax,
                                            &oriel_param::qpmin_flat,   &oriel_param::qpmin_cplx,
                                            &oriel_param::aqcost_thres, &oriel_param::qpmin_i,
                                            &oriel_param::qpmax_i};
    for (auto field : bounds) mark |= pending.*field != next.*field;
    for (auto field : bounds) pending.*field = next.*field;
    const int32_t aq_mode = pending.aq_mode;
    const float aq_strength = pending.aq_strength;
    pending.aq_mode = next.aq_mode;
    pending.aq_strength = next.aq_strength;
    aq_rules(pending);
    mark |= pending.aq_mode != aq_mode || differs(pending.aq_strength, aq_strength);
  }
  if (is_screen(pending) && pending.fine_tune != next.fine_tune) {
    oriel_log(&pending, ORIEL_LOG_INFO, "fine tune from %d to %d", pending.fine_tune, next.fine_tune);
    pending.fine_tune = next.fine_tune;
    pending.preset = next.preset;
    if (pending.rc_method != ORIEL_RC_CQP) {
      mark = true;
      tune_screen_refine(pending,
                         ValidationScope{e->current_params, e->sps, e->geometry->mb_width, e->geometry->mb_height},
                         true);
    }
  }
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

// The settings a change can take, named by their option keys.
struct ReportedSetting {
  const char *key;
  int32_t oriel_param::*value;
  int32_t oriel_param::*denominator;  // the value is a fraction when set
  float oriel_param::*float_value;
};

#define INT_SETTING(key, field) {key, &oriel_param::field, nullptr, nullptr}
#define FRACTION_SETTING(key, num, den) {key, &oriel_param::num, &oriel_param::den, nullptr}
#define FLOAT_SETTING(key, field) {key, nullptr, nullptr, &oriel_param::field}
const ReportedSetting kReportedSettings[] = {
    FRACTION_SETTING("fps", fps_num, fps_den),
    INT_SETTING("vfr", vfr),
    FRACTION_SETTING("timebase", timebase_num, timebase_den),
    INT_SETTING("bitrate", bitrate),
    INT_SETTING("vbv-maxrate", vbv_maxrate),
    INT_SETTING("vbv-bufsize", vbv_bufsize),
    FLOAT_SETTING("crf", crf),
    INT_SETTING("qp", qp),
    INT_SETTING("qpmin", qpmin),
    INT_SETTING("qpmax", qpmax),
    INT_SETTING("qpmin_i", qpmin_i),
    INT_SETTING("qpmax_i", qpmax_i),
    INT_SETTING("qpmin-flat", qpmin_flat),
    INT_SETTING("qpmin-cplx", qpmin_cplx),
    INT_SETTING("aqcost-thres", aqcost_thres),
    INT_SETTING("aq-mode", aq_mode),
    FLOAT_SETTING("aq-strength", aq_strength),
    FLOAT_SETTING("rate-tolerance", rate_tolerance),
};
#undef INT_SETTING
#undef FRACTION_SETTING
#undef FLOAT_SETTING

std::string setting_text(const oriel_param &p, const ReportedSetting &s) {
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
  for (const ReportedSetting &s : kReportedSettings) {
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
  bool mark = false;
  apply_param_changes(e, *e->pending_params, next, mark);
  clamp_qp_limits(*e->pending_params);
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
