// Parameter validation at open: the tune, threads, layering, priority, the
// H.264 level and the clamps that turn the working record into a consistent
// set of parameters.
#ifndef ORIEL_VALIDATE_H
#define ORIEL_VALIDATE_H

#include <cstdint>
#include <string>

#include "oriel.h"

namespace oriel_ns {

struct SeqParamSet;

// What validation works on besides the shared tool block: the encoder's
// working record, the picture size in macroblocks and the SPS that the level
// choice fills to learn the profile and the buffering.
struct ValidationScope {
  oriel_param *current;
  SeqParamSet *sps;
  int32_t mb_width;
  int32_t mb_height;
};

// False when the picture size cannot be encoded: a side of 0 or less, an
// odd side under 4:2:0, buffers too large for 32-bit sizes, or crops that
// are negative, odd under 4:2:0 or leave no picture. Logs the reason.
bool picture_size_supported(const oriel_param &param);

// A lowest and a highest QP of the record, named as a caller sets them.
struct QpBounds {
  const char *low_key, *high_key;
  int32_t oriel_param::*low;
  int32_t oriel_param::*high;
};
// The first pair (qpmin and qpmax, or the I-picture pair) whose lowest QP
// lies above its highest as open clamps them, or null: no QP keeps both.
const QpBounds *inverted_qp_bounds(const oriel_param &param);
// False, with the pair logged, when inverted_qp_bounds finds one.
bool qp_limits_consistent(const oriel_param &param);

// A rate or buffer size of the record, named by its option key.
struct RateSetting {
  const char *key;
  int32_t oriel_param::*field;
};
// The first of bitrate, vbv-maxrate and vbv-bufsize that is negative, or
// null. None has a meaning below 0: such a value is the wrap of a rate that
// overflowed on its way into the record, never one a caller means.
const RateSetting *negative_rate(const oriel_param &param);
// False, with the reason logged, when negative_rate finds one.
bool rate_settings_supported(const oriel_param &param);
// False, with the choices logged, for a rate-control method other than the
// four or temporal layers other than none, two or three: the encoder has no
// mode to run them in.
bool modes_supported(const oriel_param &param);

// False, with the setting logged, when a floating-point setting of the record
// or its tool block is not a finite number (NaN or infinite).
bool settings_finite(const oriel_param &param);
// False, with the reason logged, when the rate control has nothing to aim
// at: an average bitrate of 0, or constant QP or CRF without the qp or crf
// (both hold -1 until given).
bool rate_target_given(const oriel_param &param);

// A setting that a key sets, its range and what open does with a value
// outside it.
struct SettingRange {
  const char *key;
  enum Type { kInt, kFloat, kDouble } type;
  enum Place { kRecord, kToolBlock } place;
  double (*read)(const oriel_param &);
  void (*write)(oriel_param &, double);
  double low, high;
  enum Action { kClamp, kRefuse } action;
  bool (*used)(const oriel_param &);  // null: always read
  bool (*admits)(double);             // null: every value from low to high
  // What the stream codes for a value in range where the stream bounds it
  // further (null: the value): the count the warning names.
  double (*coded)(const oriel_param &, double) = nullptr;
};
// Every setting of the range table.
struct SettingRanges {
  const SettingRange *first, *last;
  const SettingRange *begin() const { return first; }
  const SettingRange *end() const { return last; }
};
SettingRanges setting_ranges();
// The range of the setting of that key, or null.
const SettingRange *setting_range(const char *key);
// "value is out of range (range)", as open's warnings and refusals say it.
std::string out_of_range_text(const SettingRange &setting, double v);
// The value in range nearest to v, as the setting's field stores it.
double nearest_in_range(const SettingRange &setting, double v);
// Whether v lies in the setting's range and is one of the values it admits.
bool setting_in_range(const SettingRange &setting, double v);
// The setting of that key (one the range table holds) brought into its
// range silently: the clamps of the rules read their bounds from the table.
void clamp_to_range(oriel_param &p, const char *key);
// What open does to the caller's record before it checks the ranges: the
// tune, and one frame thread outside the recording tune.
void tune_and_thread_rules(const ValidationScope &scope);
// Open's check of every ranged setting: a value of the caller's (given, the
// record before tune_and_thread_rules) that is out of range and still in use
// in the working record (scope.current) is refused (logged, false) or clamped
// there with one warning naming key, value and what is used. Warns of a frame
// rate below 1.
bool settings_in_range(const oriel_param &given, const ValidationScope &scope);
// True when HB or multi-reference layering will set the reference count.
bool layering_sets_ref_count(const oriel_param &param);

// False for a LevelIdc that the level table does not hold, or a setting that
// settings_in_range refuses (logged).
bool validate_params(const ValidationScope &scope);
// crf and its bounds, and the QPs and their bounds, brought into the range
// table's ranges silently (open has warned of those in use).
void clamp_qp_limits(oriel_param &p);
// AQ as open settles it, and every reconfiguration from the caller's values:
// off, it leaves the macroblock tree no strength; constant QP codes without it.
void aq_rules(oriel_param &p);

// The rules that depend neither on the level, the threads nor the priority.
bool revalidate_params(const ValidationScope &scope);

// Non-zero when the settings exceed some limit of that level.
int32_t check_level_limits(const ValidationScope &scope, int32_t level_idc);

// The limits of a level that the settings can exceed.
enum LevelLimitBit : uint32_t {
  kFrameSize = 1 << 0,
  kFrameWidth = 1 << 1,
  kFrameHeight = 1 << 2,
  kVectorRange = 1 << 3,
  kBuffer = 1 << 4,
  kMaxRate = 1 << 5,
  kDpb = 1 << 6,
  kMbRate = 1 << 7,
  kBitrate = 1 << 8,  // an average bitrate without a VBV
};
// The limits of that level the settings exceed (LevelLimitBit).
uint32_t level_limits_exceeded(const ValidationScope &scope, int32_t level_idc);
// The limits given but the vector range, which validation bounds to the
// level's, with that level's values: "a VBV rate of 240 kbit/s, ...".
std::string level_limits_text(const ValidationScope &scope, int32_t level_idc, uint32_t limits);

}  // namespace oriel_ns

#endif
