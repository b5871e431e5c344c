// What open refuses before anything is built: values that are not numbers,
// and a rate control with nothing to aim at.
#include <cmath>

#include "encode_reconfig.h"
#include "log.h"
#include "ratecontrol.h"
#include "tool_config.h"
#include "validate.h"

namespace oriel_ns {

namespace {

// The floating-point settings of the tool block, named by their option key
// where they have one; the record's are in reconfiguration's lists.
struct ToolFloat {
  const char *name;
  double (*read)(const EncToolConfig &);
};

#define TOOL_FLOAT(name, field) {name, [](const EncToolConfig &c) { return static_cast<double>(c.field); }}
const ToolFloat kToolFloats[] = {
    TOOL_FLOAT("QCompress", QCompress),
    TOOL_FLOAT("SkipPIntra8x8Th2", SkipPIntra8x8Th2),
};
#undef TOOL_FLOAT

}  // namespace

bool settings_finite(const oriel_param &p) {
  if (const ReconfigField *f = record_non_finite_field(p)) {
    oriel_log(&p, ORIEL_LOG_ERROR, "%s %s is not a finite number\n", f->key, record_field_text(p, *f).c_str());
    return false;
  }
  for (const ToolFloat &s : kToolFloats) {
    if (std::isfinite(s.read(*p.cfg))) continue;
    oriel_log(&p, ORIEL_LOG_ERROR, "%s %g is not a finite number\n", s.name, s.read(*p.cfg));
    return false;
  }
  return true;
}

bool rate_target_given(const oriel_param &p) {
  if (aims_at_average_bitrate(p) && p.bitrate == 0) {
    oriel_log(&p, ORIEL_LOG_ERROR,
              "no rate target: average bitrate (rc %d) needs a bitrate above 0 kbit/s; or choose constant quality "
              "with a crf or a qp\n",
              p.rc_method);
    return false;
  }
  // qp and crf hold -1 until a caller gives one: no QP or rate factor is negative.
  if (p.rc_method == ORIEL_RC_CQP && p.qp < 0) {
    oriel_log(&p, ORIEL_LOG_ERROR, "no rate target: constant QP (rc 0) needs a qp of 0 to 69, not %d\n", p.qp);
    return false;
  }
  if (p.rc_method == ORIEL_RC_CRF && p.crf < 0) {
    oriel_log(&p, ORIEL_LOG_ERROR, "no rate target: CRF (rc 3) needs a crf of 0 to 51, not %g\n",
              static_cast<double>(p.crf));
    return false;
  }
  return true;
}

}  // namespace oriel_ns
