// Fuzz target: encoder open with any picture size and any values in the
// public parameter record and the tool fields that shape the stream. Open
// either refuses or gives an encoder; a small one then codes a picture,
// whose stream must decode to the reconstruction.
#include <array>
#include <cstddef>
#include <cstdint>

#include "fuzz_encode_check.h"
#include "fuzz_input.h"
#include "tool_config.h"
#include "validate.h"

namespace {

int32_t picture_dimension(fuzz::Input &in) {
  static const int32_t kExtremes[] = {INT32_MIN, -16, -1, 0, 1, 2, 15, 17, 65535, 65536, 1 << 20, INT32_MAX};
  return in.flag() ? in.pick(kExtremes) : int32_t(in.in_range(1, 1024));
}

std::array<float *, 7> float_fields(oriel_param *p) {
  return {&p->crf, &p->crf_min, &p->crf_max, &p->rate_tolerance, &p->aq_strength, &p->ipratio, &p->cfg->QCompress};
}

// Each field takes any value, or keeps its default.
void set_fields(fuzz::Input &in, oriel_param *p) {
  int32_t *const ints[] = {
      &p->fps_num,       &p->fps_den,    &p->timebase_num, &p->timebase_den, &p->keyint,      &p->keyint_min,
      &p->qp,            &p->qpmin,      &p->qpmax,        &p->qpmin_i,      &p->qpmax_i,     &p->qpmin_flat,
      &p->qpmin_cplx,    &p->aqcost_thres, &p->rc_method,  &p->bitrate,      &p->vbv_maxrate, &p->vbv_bufsize,
      &p->aq_mode,       &p->vfr,        &p->repeat_headers, &p->svc_gop8,   &p->crop_left,   &p->crop_top,
      &p->crop_right,    &p->crop_bottom, &p->vui,          &p->range,        &p->colorprim,   &p->transfer,
      &p->colormatrix,   &p->log_psnr,   &p->sub_layer,    &p->fine_tune,
      &p->cfg->LevelIdc, &p->cfg->Ref,   &p->cfg->MvRange, &p->cfg->MeRange, &p->cfg->MeMethod,
      &p->cfg->Deblock,  &p->cfg->DeblockAlpha, &p->cfg->DeblockBeta, &p->cfg->CabacInitIdc,
      &p->cfg->Transform8x8, &p->cfg->Trellis, &p->cfg->HB, &p->cfg->SpsMinRef, &p->cfg->BitstreamRestriction,
      &p->cfg->LHLength, &p->cfg->LHDelay, &p->cfg->LHOutput, &p->cfg->Mbtree, &p->cfg->MbtreeLength,
      &p->cfg->RowDelay, &p->cfg->QpStep,
  };
  for (int32_t *field : ints)
    if (in.flag()) *field = in.int32();
  for (float *field : float_fields(p))
    if (in.flag()) *field = static_cast<float>(in.in_range(-1000000, 1000000)) / 1000;
  if (in.flag()) p->vbv_init = in.finite();
  // Thread counts stay small: each thread costs a stack, not coverage.
  p->frame_threads = int32_t(in.in_range(0, 4));
  p->cfg->LHThreads = int32_t(in.in_range(-1, 4));
}

// Drawn last, so that inputs saved before it keep their meaning: values
// that are not numbers, which open must refuse, naming the field.
void non_finite_fields(fuzz::Input &in, oriel_param *p) {
  for (float *field : float_fields(p))
    if (in.flag()) *field = static_cast<float>(in.non_finite());
  if (in.flag()) p->vbv_init = in.non_finite();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Input in(data, size);
  fuzz::Record record;
  oriel_param *p = record.param;
  static const char *const kTunes[] = {"zerolatency", "default", "meetingCamera", "meetingScreen", "meetingRecord", ""};
  p->preset = int32_t(in.in_range(-2, 14));
  oriel_param_apply_preset(p);
  std::snprintf(p->tune, sizeof p->tune, "%s", in.pick(kTunes));
  p->width = picture_dimension(in);
  p->height = picture_dimension(in);
  p->fps_num = 30;
  set_fields(in, p);
  // Sizes open accepts cost memory in proportion, not coverage: beyond this
  // only refusals are tried.
  constexpr int64_t kLargestArea = 1920 * 1088;
  if (int64_t(p->width) * p->height > kLargestArea && oriel_ns::picture_size_supported(*p)) return 0;
  // Pictures are coded only where that stays quick.
  const bool small = int64_t(p->width) * p->height <= 128 * 128;
  std::vector<fuzz::Frame> frames(small ? size_t(in.in_range(0, 2)) : 0);
  for (size_t i = 0; i < frames.size(); i++) {
    frames[i].pts = in.flag() ? int64_t(i) : int64_t(in.bits64());
    frames[i].seed = in.bits32();
    frames[i].pattern = uint8_t(in.in_range(0, 4));
  }
  non_finite_fields(in, p);
  fuzz::encode_and_check(record, frames);
  return 0;
}
