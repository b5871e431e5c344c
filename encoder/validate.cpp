#include "validate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "config_print.h"
#include "common/cpu.h"
#include "level_table.h"
#include "log.h"
#include "param_sets.h"
#include "platform_priority.h"
#include "platform_sync.h"
#include "ratecontrol.h"
#include "tool_config.h"
#include "tune.h"

namespace oriel_ns {

namespace {

// A tune or preset that does not exist runs another: say which.
void report_tune_and_preset(const oriel_param &p) {
  if (!tune_known(p.tune))
    oriel_log(&p, ORIEL_LOG_WARNING,
              "unknown tune \"%s\": the preset's tools run untuned, as with \"default\"; the tunes are %s (names "
              "are case-sensitive)\n",
              p.tune, tune_names());
  const int32_t preset = preset_in_effect(p);
  if (preset != p.preset)
    oriel_log(&p, ORIEL_LOG_WARNING, "there is no preset %d (presets run from 0 to 10%s): preset %d is used\n",
              p.preset, tune_of(p).record ? ", and 12 under meetingRecord" : "", preset);
}

// Only the recording tune runs frame threads and the lookahead.
void single_thread_unless_record(oriel_param &p) {
  if (tune_of(p).record) return;
  EncToolConfig &c = *p.cfg;
  p.frame_threads = 1;
  c.Mbtree = 0;
  c.LHThreads = -1;
  c.LHLength = 0;
  c.LHDelay = 0;
  c.LHOutput = 1;
}

void input_copy_rule(oriel_param &p) {
  EncToolConfig &c = *p.cfg;
  if (p.frame_threads > 1 || c.LHThreads > 1 || c.LHLength != 0 || c.LHDelay != 0) {
    c.CopyInput = 1;
  } else {
    c.CopyInput = 0;
    c.RcRowSync = 0;
  }
}

void layering_rules(oriel_param &p) {
  EncToolConfig &c = *p.cfg;
  if (p.sub_layer != 0) {
    c.HB = 0;
    c.BitstreamRestriction = 1;
    p.vui = 1;
    if (p.sub_layer == 1) c.SvcMultiRef = 0;
  } else {
    c.SvcMultiRef = 0;
  }
  if (c.HB) c.Ref = 12;
  if (c.SvcMultiRef) c.Ref = p.svc_gop8 ? 8 : 6;
  if (!c.HB) c.RefSkip = c.HBQpAdjust = 0;
}

void priority_rules(oriel_param &p) {
  EncToolConfig &c = *p.cfg;
  static const int32_t kClasses[] = {kPriorityNormal, kPriorityHigh, kPriorityRealtime};
  // Indices outside the three classes keep the process's class, like -1.
  c.PriorityClass = (c.PriorityIndex >= 0 && c.PriorityIndex <= 2) ? kClasses[c.PriorityIndex] : process_priority_class();
  if (c.PoolPriority == -1)
    c.PoolPriority = 1;
  else if (c.PriorityIndex != -1)
    c.PoolPriority = std::clamp(c.PoolPriority, 1, 15);
  if (c.PriorityClass != kPriorityNormal) set_process_priority_class(c.PriorityClass);
}

struct LevelScale {
  int64_t mb_width, mb_height, mb_count;
  int64_t factor;  // of the buffer and rate limits, by profile
};

LevelScale level_scale(const ValidationScope &scope) {
  const int64_t mb_width = scope.mb_width, mb_height = scope.mb_height;
  const int32_t profile = scope.sps->profile_idc;
  return {mb_width, mb_height, mb_width * mb_height,
          profile >= 122 ? 16 : profile == 110 ? 12 : profile == 100 ? 5 : 4};
}

// The rate the level counts for an average bitrate without a VBV: twice the
// bitrate, as other encoders count it, since nothing bounds how fast the
// stream may spend its average; 0 when a VBV's rate (vbv_maxrate) bounds it.
int64_t rate_without_vbv(const oriel_param &p) {
  return aims_at_average_bitrate(p) && !ratecontrol_vbv_runs(p) ? 2LL * p.bitrate : 0;
}

uint32_t exceeded_level_limits(const ValidationScope &scope, const LevelLimits &level) {
  const oriel_param &p = *scope.current;
  const LevelScale s = level_scale(scope);
  uint32_t exceeded = 0;
  if (level.max_fs < s.mb_count) exceeded |= kFrameSize;
  if (level.max_fs * 8LL < s.mb_width * s.mb_width) exceeded |= kFrameWidth;
  if (level.max_fs * 8LL < s.mb_height * s.mb_height) exceeded |= kFrameHeight;
  if (level.max_vmv_range < p.cfg->MvRange) exceeded |= kVectorRange;
  // Constant QP runs no VBV: its buffer and rate bound nothing the stream does.
  const bool vbv = oriel_rc_reads_vbv(p.rc_method);
  if (vbv && s.factor * level.max_cpb / 4 < p.vbv_bufsize) exceeded |= kBuffer;
  if (vbv && s.factor * level.max_br / 4 < p.vbv_maxrate) exceeded |= kMaxRate;
  if (s.factor * level.max_br / 4 < rate_without_vbv(p)) exceeded |= kBitrate;
  if (level.max_dpb_mbs < s.mb_count * scope.sps->max_dec_frame_buffering) exceeded |= kDpb;
  if (p.fps_den > 0 && s.mb_count * p.fps_num / p.fps_den > level.max_mbps) exceeded |= kMbRate;
  return exceeded;
}

// The highest level labels whatever exceeds it; a decoder that enforces
// levels (hardware decoders among them) may refuse such a stream, so the
// caller is told which limits are passed.
void warn_beyond_every_level(const ValidationScope &scope, const LevelLimits &level) {
  // The vector range is bounded to the level's after the choice.
  const uint32_t exceeded = exceeded_level_limits(scope, level) & ~kVectorRange;
  if (!exceeded) return;
  const std::string limits = level_limits_text(scope, level.level_idc, exceeded);
  const oriel_param &p = *scope.current;
  oriel_log(&p, ORIEL_LOG_WARNING,
            "%dx%d at %d/%d fps exceeds every level: level %d.%d allows at most %s; the stream is marked "
            "level %d.%d and a decoder that enforces levels may refuse it\n",
            p.width, p.height, p.fps_num, p.fps_den, level.level_idc / 10, level.level_idc % 10, limits.c_str(),
            level.level_idc / 10, level.level_idc % 10);
}

bool level_rule(const ValidationScope &scope) {
  oriel_param &p = *scope.current;
  EncToolConfig &c = *p.cfg;
  if (c.LevelIdc < 0) {
    sps_fill(scope.sps, &p);
    // The level holds the rate the VBV runs at: under an average bitrate the
    // rate control raises a maximum rate below the bitrate, or none given
    // with a buffer, to the bitrate.
    oriel_param counted = p;
    if (aims_at_average_bitrate(p) && ratecontrol_vbv_runs(p)) counted.vbv_maxrate = ratecontrol_vbv_maxrate(p);
    const ValidationScope counted_scope{&counted, scope.sps, scope.mb_width, scope.mb_height};
    for (const LevelLimits *level = LevelTable; level->level_idc != 0; level++) {
      c.LevelIdc = level->level_idc;
      if (!exceeded_level_limits(counted_scope, *level)) break;
      if (level[1].level_idc == 0) {
        warn_beyond_every_level(counted_scope, *level);
        break;
      }
    }
    return true;
  }
  if (level_limits(c.LevelIdc).level_idc == 0) {
    oriel_log(&p, ORIEL_LOG_ERROR, "invalid level_idc: %d\n", c.LevelIdc);
    return false;
  }
  return true;
}

// The level's vertical range bounds every vector, whatever was asked for.
void mv_range_rule(oriel_param &p) {
  EncToolConfig &c = *p.cfg;
  const int32_t level_range = level_limits(c.LevelIdc).max_vmv_range;
  if (c.MvRange > 0)
    c.MvRange = std::min(std::clamp(c.MvRange, 32, 8192), level_range);
  else
    c.MvRange = level_range;
}

void clamp_rate_settings(oriel_param &p) {
  EncToolConfig &c = *p.cfg;
  c.QCompress = std::clamp(c.QCompress, 0.0f, 1.0f);
  clamp_to_range(p, "keyint");
  clamp_to_range(p, "ipratio");
  clamp_qp_limits(p);
  if (p.rc_method == ORIEL_RC_CRF) {
    p.qp = static_cast<int32_t>(p.crf);
    p.bitrate = 0;
  }
}

void all_intra_rule(oriel_param &p, bool clear_mbtree) {
  if (p.keyint != 1) return;
  EncToolConfig &c = *p.cfg;
  c.WeightedPred = 0;
  c.Ref = 1;
  c.SpsMinRef = 1;
  if (clear_mbtree) c.Mbtree = 0;
}

void lookahead_rules(oriel_param &p) {
  EncToolConfig &c = *p.cfg;
  aq_rules(p);
  if (c.LHLength == 0 && c.LHDelay == 0) c.Mbtree = 0;
}

void keyint_min_rule(oriel_param &p) {
  if (p.keyint_min == 0) p.keyint_min = std::min(p.keyint / 10, p.fps_num);
  p.keyint_min = std::clamp(p.keyint_min, 1, p.keyint / 2 + 1);
}

void me_range_rule(oriel_param &p) {
  EncToolConfig &c = *p.cfg;
  c.MeRange = std::clamp(c.MeRange, 4, 1024);
  if (c.MeRange > 16 && c.MeMethod <= 1) c.MeRange = 16;
}

// The slice header can code loop-filter offsets of -6..6 only, and the
// filter's threshold tables end there; CABAC has three P-slice init tables.
// Open has warned of a caller's offset outside (settings_in_range).
void slice_coding_rules(oriel_param &p) {
  EncToolConfig &c = *p.cfg;
  clamp_to_range(p, "deblock-alpha");
  clamp_to_range(p, "deblock-beta");
  c.CabacInitIdc = std::clamp(c.CabacInitIdc, 0, 2);
}

// Time base, search tools by picture size and CPU, entropy coder.
void final_rules(oriel_param &p) {
  EncToolConfig &c = *p.cfg;
  frame_rate_time_base(p, p.fps_num, p.fps_den);
  if (c.TimebaseScale != 0) p.timebase_den *= c.TimebaseScale;
  if (p.preset > 5 && static_cast<int64_t>(p.width) * p.height <= 352 * 288) c.SkipHpelThresh = 25;
  if (!(p.cpu_flags & CPU_SSE41)) c.EnableSadx8 = 0;
  if (!(p.cpu_flags & CPU_AVX2)) c.EnableSadx16 = 0;
  if (c.MvRangeLimit512) c.MvRange = std::clamp(c.MvRange, 0, 512);
  // The record tools switch CABAC off for every preset from 12 up; their
  // fast 8x8 path codes CAVLC only.
  if (!(tune_of(p).record && p.preset >= 12)) c.Cabac = 1;
}

}  // namespace

bool picture_size_supported(const oriel_param &p) {
  // Bordered planes of a reconstructed frame (four luma-sized, two chroma)
  // share one arena block whose size is a 32-bit count.
  constexpr int64_t kBorder = 128;
  constexpr int64_t kLumaSizedPlanes = 8;
  bool ok = p.width > 0 && p.height > 0;
  if (ok) {
    const int64_t padded_width = ((p.width + 15LL) & ~15LL) + 2 * kBorder;
    const int64_t padded_height = ((p.height + 15LL) & ~15LL) + 2 * kBorder;
    ok = padded_width * padded_height <= INT32_MAX / kLumaSizedPlanes;
  }
  if (!ok) {
    oriel_log(&p, ORIEL_LOG_ERROR, "unsupported picture size %dx%d\n", p.width, p.height);
    return false;
  }
  // Every plane and kernel is laid out for half-size chroma: another format
  // would read and write past its chroma planes.
  if (p.chroma_format != 1) {
    oriel_log(&p, ORIEL_LOG_ERROR, "chroma format %d is not supported: only 4:2:0 (1)\n", p.chroma_format);
    return false;
  }
  // 4:2:0 streams crop in steps of two samples: an odd side would decode one
  // sample wider or taller than the picture given.
  if (p.width % 2 || p.height % 2) {
    oriel_log(&p, ORIEL_LOG_ERROR, "picture size %dx%d is odd: 4:2:0 needs an even width and height\n", p.width,
              p.height);
    return false;
  }
  // The crops are coded the same way and must leave a picture to show.
  const bool crops_fit = p.crop_left >= 0 && p.crop_right >= 0 && p.crop_top >= 0 && p.crop_bottom >= 0 &&
                         int64_t(p.crop_left) + p.crop_right < p.width &&
                         int64_t(p.crop_top) + p.crop_bottom < p.height &&
                         !((p.crop_left | p.crop_right | p.crop_top | p.crop_bottom) & 1);
  if (!crops_fit) {
    oriel_log(&p, ORIEL_LOG_ERROR, "crop %d,%d,%d,%d (left, top, right, bottom) does not fit the %dx%d picture\n",
              p.crop_left, p.crop_top, p.crop_right, p.crop_bottom, p.width, p.height);
    return false;
  }
  return true;
}

const QpBounds *inverted_qp_bounds(const oriel_param &p) {
  static const QpBounds kBounds[] = {{"qpmin", "qpmax", &oriel_param::qpmin, &oriel_param::qpmax},
                                     {"qpmin_i", "qpmax_i", &oriel_param::qpmin_i, &oriel_param::qpmax_i}};
  // As open clamps them.
  const auto used = [&p](const char *key, int32_t oriel_param::*field) {
    return nearest_in_range(*setting_range(key), p.*field);
  };
  for (const QpBounds &b : kBounds)
    if (used(b.low_key, b.low) > used(b.high_key, b.high)) return &b;
  return nullptr;
}

bool qp_limits_consistent(const oriel_param &p) {
  const QpBounds *inverted = inverted_qp_bounds(p);
  if (inverted)
    oriel_log(&p, ORIEL_LOG_ERROR, "%s %d is above %s %d: no QP lies within both\n", inverted->low_key,
              p.*inverted->low, inverted->high_key, p.*inverted->high);
  return !inverted;
}

const RateSetting *negative_rate(const oriel_param &p) {
  static const RateSetting kRates[] = {{"bitrate", &oriel_param::bitrate},
                                       {"vbv-maxrate", &oriel_param::vbv_maxrate},
                                       {"vbv-bufsize", &oriel_param::vbv_bufsize}};
  for (const RateSetting &rate : kRates)
    if (p.*rate.field < 0) return &rate;
  return nullptr;
}

bool rate_settings_supported(const oriel_param &p) {
  const RateSetting *negative = negative_rate(p);
  if (negative)
    oriel_log(&p, ORIEL_LOG_ERROR, "%s %d is negative: rates and buffer sizes are 0 or more\n", negative->key,
              p.*negative->field);
  return !negative;
}

bool modes_supported(const oriel_param &p) {
  if (p.rc_method < ORIEL_RC_CQP || p.rc_method > ORIEL_RC_CRF) {
    oriel_log(&p, ORIEL_LOG_ERROR, "rc %d is not a rate-control method: 0 constant QP, 1 or 2 average bitrate, 3 CRF\n",
              p.rc_method);
    return false;
  }
  if (p.sub_layer < 0 || p.sub_layer > 2) {
    oriel_log(&p, ORIEL_LOG_ERROR, "sub-layer %d is not a layering: 0 none, 1 two layers, 2 three layers\n",
              p.sub_layer);
    return false;
  }
  return true;
}

bool layering_sets_ref_count(const oriel_param &p) {
  // As layering_rules decides: sub-layers clear HB, two layers clear
  // multi-reference, no layers clear it too.
  const EncToolConfig &c = *p.cfg;
  return p.sub_layer == 0 ? c.HB != 0 : p.sub_layer == 2 && c.SvcMultiRef != 0;
}

uint32_t level_limits_exceeded(const ValidationScope &scope, int32_t level_idc) {
  return exceeded_level_limits(scope, level_limits(level_idc));
}

int32_t check_level_limits(const ValidationScope &scope, int32_t level_idc) {
  return level_limits_exceeded(scope, level_idc) != 0;
}

std::string level_limits_text(const ValidationScope &scope, int32_t level_idc, uint32_t limits) {
  const LevelLimits &level = level_limits(level_idc);
  const LevelScale s = level_scale(scope);
  int64_t side = static_cast<int64_t>(std::sqrt(8.0 * level.max_fs));
  while (side * side > 8LL * level.max_fs) side--;
  const struct {
    LevelLimitBit bit;
    const char *format;
    long long limit;
  } kLimits[] = {
      {kFrameSize, "%lld macroblocks per picture", level.max_fs},
      {kFrameWidth, "a width of %lld macroblocks", side},
      {kFrameHeight, "a height of %lld macroblocks", side},
      {kBuffer, "a VBV buffer of %lld kbit", s.factor * level.max_cpb / 4},
      {kMaxRate, "a VBV rate of %lld kbit/s", s.factor * level.max_br / 4},
      {kBitrate, "a bitrate of %lld kbit/s without a VBV", s.factor * level.max_br / 4 / 2},
      {kDpb, "%lld macroblocks of reference pictures", level.max_dpb_mbs},
      {kMbRate, "%lld macroblocks per second", level.max_mbps},
  };
  std::string text;
  for (const auto &l : kLimits) {
    if (!(limits & l.bit)) continue;
    char one[64];
    std::snprintf(one, sizeof one, l.format, l.limit);
    text += text.empty() ? one : std::string(", ") + one;
  }
  return text;
}

void aq_rules(oriel_param &p) {
  if (p.aq_mode == 0 && p.cfg->Mbtree) p.aq_strength = 0;
  if (p.rc_method == ORIEL_RC_CQP) p.aq_mode = 0;
}

void clamp_qp_limits(oriel_param &p) {
  // Outside CRF the rate factor is not read, and the -1 of "none given" stays.
  if (p.rc_method == ORIEL_RC_CRF) clamp_to_range(p, "crf");
  clamp_to_range(p, "crf-min");
  clamp_to_range(p, "crf-max");
  // A QP below 0 would reach the slice header as a QP no decoder takes.
  for (const char *key : {"qp", "qpmin", "qpmax", "qpmin_i", "qpmax_i"}) clamp_to_range(p, key);
}

void tune_and_thread_rules(const ValidationScope &scope) {
  apply_tune(*scope.current, scope);
  single_thread_unless_record(*scope.current);
}

bool validate_params(const ValidationScope &scope) {
  oriel_param &p = *scope.current;
  EncToolConfig &c = *p.cfg;

  report_tune_and_preset(p);
  // The caller's values, which the tune may replace or clamp silently.
  oriel_param given = p;
  EncToolConfig given_cfg = c;
  given.cfg = &given_cfg;
  tune_and_thread_rules(scope);
  if (!settings_in_range(given, scope)) return false;
  if (p.frame_threads == 0) p.frame_threads = std::min(processor_count() * 3 / 2, std::max(1, (p.height + 15) / 32));
  p.frame_threads = std::clamp(p.frame_threads, 1, 128);
  // A frame thread reads its references up to RowDelay rows below its own
  // row; fewer than none would read rows that are not final.
  clamp_to_range(p, "row-delay");
  if (c.LHThreads == 0) c.LHThreads = c.LHOutput;
  input_copy_rule(p);
  layering_rules(p);
  priority_rules(p);
  if (!level_rule(scope)) return false;
  mv_range_rule(p);
  clamp_rate_settings(p);
  lookahead_rules(p);
  keyint_min_rule(p);
  all_intra_rule(p, true);
  me_range_rule(p);
  final_rules(p);
  slice_coding_rules(p);
  ratecontrol_buffer_holds_a_frame(p);
  print_config(p, p.log_level, false);
  return true;
}

bool revalidate_params(const ValidationScope &scope) {
  oriel_param &p = *scope.current;
  single_thread_unless_record(p);
  input_copy_rule(p);
  layering_rules(p);
  clamp_rate_settings(p);
  all_intra_rule(p, false);
  lookahead_rules(p);
  me_range_rule(p);
  final_rules(p);
  slice_coding_rules(p);
  return true;
}

}  // namespace oriel_ns
