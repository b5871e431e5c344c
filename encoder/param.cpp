// Allocation, release and defaults of the parameter record.
#include <cstring>
#include <new>

#include "param.h"

#include "common/cpu_detect.h"
#include "log.h"
#include "memory.h"
#include "oriel.h"
#include "tool_config.h"
#include "tool_groups.h"
#include "tune.h"

using namespace oriel_ns;

namespace {

// Writes the encoder's default into each field named here or in the set_all list below; any other
// field of the tool block keeps its previous value. oriel_param_default calls this after the
// record itself is reset.
void set_tool_defaults(EncToolConfig &c) {
  c.InputYuvFile = nullptr;
  c.BitstreamFile = nullptr;
  c.ReconFile = nullptr;

  c.QpStep = 4;
  c.QCompress = 0.6f;
  c.SyncEncode = 1;
  c.LevelIdc = -1;
  c.SpsMinRef = 1;
  c.RcFrameStats = 1;
  c.Ref = 16;
  c.Transform8x8 = 1;
  c.MvRange = -1;
  c.MeRange = 24;
  c.MeMethod = 2;
  c.Deblock = 1;
  c.Asm = 1;
  c.SvcMultiRef = 1;
  c.LambdaQpStep2 = 600;
  c.LambdaQpStep = 600;
  c.MbtreeLength = 11;
  c.LHThreads = -1;
  c.LHOutput = 1;
  c.CostScaleNormal = 300;
  c.CostScaleLittle = 256;
  c.ForceFineTune = -1;
  c.Cabac = 1;
  c.PriorityClass = -1;
  c.PoolPriority = -1;
  c.RowDelay = 2;
  c.VideoFormat = 5;

  // Cleared on every default; the other fields keep what the caller set.
  using C = EncToolConfig;
  // set_all stores 0 through each member pointer in the list, so these fields read 0 after every
  // call to oriel_param_default.
  set_all(c,
          {&C::TotalFrames, &C::BitstreamRestriction, &C::RefSkip, &C::RefMaskP16x16, &C::Mbtree, &C::LHLength,
           &C::LHDelay, &C::CopyInput, &C::SingleP8x8Ref, &C::Trellis, &C::FineTuneTest, &C::WeightedPred,
           &C::WeightedBipred, &C::HB, &C::HBQpAdjust, &C::TimebaseScale, &C::RcRowSync, &C::RowRcOff},
          0);
}

}  // namespace

namespace oriel_ns {

// With a null record, or with log_set false, the error goes through a temporary record instead.
// Its only set field is the default log callback, so a record whose log fields are not yet filled
// in is never read for logging.
bool record_has_tool_block(const oriel_param *param, const char *call, bool log_set) {
  if (param && param->cfg) return true;
  // The empty braces zero every field of the temporary record before the callback is stored.
  oriel_param standard_error{};
  standard_error.log_callback = oriel_log_default;
  oriel_log(param && log_set ? param : &standard_error, ORIEL_LOG_ERROR,
            "%s: the record has no tool block: allocate it with oriel_param_alloc\n", call);
  return false;
}

}  // namespace oriel_ns

// The record and its tool block are two separate aligned allocations. This function zeroes only
// the tool block; the record's other fields get their values from oriel_param_default, which
// should run before the record is used.
extern "C" oriel_param *oriel_param_alloc(void) {
  auto *param = static_cast<oriel_param *>(aligned_alloc_or_exit(sizeof(oriel_param)));
  void *block = aligned_alloc_or_exit(sizeof(EncToolConfig));
  std::memset(block, 0, sizeof(EncToolConfig));
  // The tool block is built in memory that was zeroed just before; oriel_param_free later releases
  // it with aligned_free.
  param->cfg = new (block) EncToolConfig;
  return param;
}

// A null record is ignored. The tool block is freed before the record because its pointer is read
// from the record.
extern "C" void oriel_param_free(oriel_param *param) {
  if (!param) return;
  aligned_free(param->cfg);
  param->cfg = nullptr;
  aligned_free(param);
}

extern "C" void oriel_param_default(oriel_param *param) {
  // The record's log is what this call sets up: none to trust before.
  if (!record_has_tool_block(param, "oriel_param_default", false)) return;
  EncToolConfig *cfg = param->cfg;
  // Zeroing the whole record would also lose the tool block pointer, so it is saved just above and
  // restored right after.
  std::memset(param, 0, sizeof(*param));
  param->cfg = cfg;

  param->chroma_format = 1;
  param->fps_den = 1;
  param->keyint = 1 << 30;
  param->qp = -1;
  param->qpmax = 69;
  param->qpmax_i = 69;
  param->rc_method = ORIEL_RC_ABR;
  // None given, as qp's -1: CRF 0 is a rate factor a caller may ask for.
  param->crf = -1.0f;
  param->rate_tolerance = 1.0f;
  param->aq_mode = 1;
  param->aq_strength = 1.0f;
  param->vbv_init = 0.9;
  param->ipratio = 1.4f;
  param->cpu_flags = oriel_cpu_detect();
  param->colorprim = 2;
  param->transfer = 2;
  param->colormatrix = 2;
  param->log_callback = oriel_log_default;
  // The tune string starts as the name of the first entry of kTunes.
  std::strcpy(param->tune, kTunes[0].name);
  param->fine_tune = -1;
  param->frame_threads = 1;

  // The tool block defaults run last, after every record field has its default.
  set_tool_defaults(*cfg);
}
