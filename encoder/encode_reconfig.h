// What reconfiguration does with each field of the record: three lists,
// which between them hold every field once. The followed fields are taken
// under their condition; a change of a fixed field since open refuses the
// record; the unread fields are never looked at.
#ifndef ORIEL_ENCODE_RECONFIG_H
#define ORIEL_ENCODE_RECONFIG_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "oriel.h"

namespace oriel_ns {

// How a field is held; each helper that reads fields switches on it.
enum class FieldKind {
  kInt,
  kFraction,    // two int32 fields, num/den, read as one value
  kFloat,
  kDouble,
  kText,        // the tune's name
  kRateMethod,  // rc_method, read as the method it runs: both average-bitrate modes are one
};

// A field of the record named by its option key (or, without one, by its
// name). The member pointer of its kind is set; the others are null.
struct ReconfigField {
  const char *key;
  FieldKind kind;
  int32_t oriel_param::*value;        // kInt, kRateMethod; the numerator of kFraction
  int32_t oriel_param::*denominator;  // kFraction
  float oriel_param::*float_value;    // kFloat
  double oriel_param::*double_value;  // kDouble
  char (oriel_param::*text)[ORIEL_TUNE_SIZE];  // kText
};

// When reconfiguration follows a field of the record.
enum class FollowCondition {
  kAlways,
  kConstantQp,      // the rate control's QP
  kAverageBitrate,  // the target of both average-bitrate modes
  kCrf,
  kWithVbv,         // a buffer on both sides: switching it is refused
  kUnderVfr,        // the stamps' clock; without vfr the ticks are frames
  kScreenRetune,    // the screen tune's tools, re-tuned outside constant QP
  kImportantArea,   // the QP floors of flat and detailed macroblocks, where the tune reads them
};

// The part of the apply step that takes a field.
enum class ReconfigPart { kTiming, kRateTargets, kBounds, kTuning };

// A field that reconfiguration follows.
struct FollowedField {
  ReconfigField field;
  ReconfigPart part;
  FollowCondition when;
  // Values of 0 or less are left as they are (both terms of a fraction).
  bool positive_only;
};

// A field reconfiguration never reads, and why.
struct UnreadField {
  const char *name;
  size_t offset, size;
  const char *why;
};

template <class Row>
struct RowList {
  const Row *rows;
  size_t count;
  const Row *begin() const { return rows; }
  const Row *end() const { return rows + count; }
};

RowList<FollowedField> reconfig_followed_fields();
RowList<ReconfigField> reconfig_fixed_fields();
RowList<UnreadField> reconfig_unread_fields();

// Whether a running encoder whose pending record is pending follows that
// condition for the new record next.
bool reconfig_follows(FollowCondition when, const oriel_param &pending, const oriel_param &next);

// The first field of the lists that is not a finite number (NaN or
// infinite), or null: none of the record means anything so. Open and
// reconfiguration refuse such a record, naming the field by its key.
const ReconfigField *record_non_finite_field(const oriel_param &p);
// The field's value as the log lines give it.
std::string record_field_text(const oriel_param &p, const ReconfigField &f);

}  // namespace oriel_ns

#endif
