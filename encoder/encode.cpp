// The encode driver: each call queues the submitted picture, collects the
// next frame encoder's finished frame and starts it on the next decided one.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "encoder.h"
#include "frame.h"
#include "frame_encoder.h"
#include "log.h"
#include "lookahead.h"
#include "param_sets.h"
#include "reflist.h"
#include "tool_config.h"

namespace oriel_ns {

namespace {

// Frame threads read the working record while they code rows: before it
// changes, every frame in flight finishes its rows. Lookahead pool workers
// read it only inside task groups that a decision on this thread waits for.
void quiesce_frame_threads(Encoder *e) {
  if (e->current_params->frame_threads > 1)
    for (EncFrame *frame : e->frame_encoders) frame_wait_rows_done(frame);
}

// An access unit would have nowhere to go: refused before the picture is
// queued or a frame in flight is collected.
bool output_given(const Encoder *e, const EncPicture *picture, const EncOutput *output) {
  if (output) return true;
  if (picture)
    oriel_log(e->current_params, ORIEL_LOG_ERROR, "picture with pts %lld refused: no output record to fill\n",
              static_cast<long long>(picture->pts));
  else
    oriel_log(e->current_params, ORIEL_LOG_ERROR, "drain refused: no output record to fill\n");
  return false;
}

InputFrame *pull_decided(Encoder *e) {
  const bool threaded = e->current_params->frame_threads > 1 || e->tool_config->LHThreads > 0;
  return threaded ? lookahead_pull_threaded(e->lookahead) : lookahead_pull_inline(e->lookahead);
}

}  // namespace

bool picture_is_readable(const Encoder *e, const EncPicture &picture) {
  const long long pts = picture.pts;
  for (int i = 0; i < 3; i++) {
    if (!picture.plane[i]) {
      oriel_log(e->current_params, ORIEL_LOG_ERROR, "picture with pts %lld refused: plane %d is null\n", pts, i);
      return false;
    }
    // A stride narrower than the plane makes its rows overlap: no plane is
    // laid out so, and 0 would read the first row for every row.
    const int32_t width = e->geometry->plane_width[i], height = e->geometry->plane_height[i];
    const int64_t pitch = std::abs(int64_t{picture.stride[i]});
    if (pitch < width) {
      oriel_log(e->current_params, ORIEL_LOG_ERROR,
                "picture with pts %lld refused: plane %d stride %d is narrower than its width %d\n", pts, i,
                picture.stride[i], width);
      return false;
    }
    // Offsets inside a plane are 32-bit, as the kernels' strides are.
    if (pitch * (height - 1) + width > INT32_MAX) {
      oriel_log(e->current_params, ORIEL_LOG_ERROR,
                "picture with pts %lld refused: plane %d stride %d spans 2 GiB or more over its %d rows\n", pts,
                i, picture.stride[i], height);
      return false;
    }
  }
  return true;
}

// Grows past frame_threads + 18 frames rather than leave a frame without
// reconstruction; frames in flight and references never need that many.
ComFdec *recon_pool_acquire(Encoder *e) {
  for (ComFdec *frame : e->recon_frames)
    if (!frame->encoding && !frame->in_dpb && frame->use_count == 0) return frame;
  ComFdec *frame = recon_frame_create(e->current_params, e->geometry);
  frame->progress = new ProgressSync;
  e->recon_frames.push_back(frame);
  return frame;
}

int32_t encoder_encode_frame(Encoder *e, const EncPicture *picture, EncOutput *output) {
  if (e->reconfig_pending) {
    quiesce_frame_threads(e);
    *e->current_params = *e->pending_params;
  }
  lookahead_push(e->lookahead, picture);

  const int32_t frame_threads = e->current_params->frame_threads;
  int32_t result = 0;
  int32_t idle_rounds = 0;
  for (;;) {
    const int32_t k = e->next_frame_encoder;
    e->next_frame_encoder = (k + 1) % frame_threads;
    EncFrame *frame = e->frame_encoders[size_t(k)];
    if (frame_finish(frame, e->stats, *output, e->header_nals, e->payload_buffers, e->reconfig_pending))
      result = 1;

    InputFrame *decided = pull_decided(e);
    if (!decided) {
      if (picture || result == 1 || idle_rounds == frame_threads) return result;
      idle_rounds++;
      continue;
    }
    ComFdec *recon = recon_pool_acquire(e);
    reflist_take_frame(e->ref_lists, decided, recon);
    if (decided->keyframe && e->current_params->repeat_headers) {
      sps_write(e->header_writers[7], &e->header_nals[7], e->sps);
      pps_write(e->header_writers[8], &e->header_nals[8], e->pps);
    }
    if (e->reconfig_pending && frame->reconfig_pending) quiesce_frame_threads(e);
    frame_encode(frame, e->pending_params, decided, recon, e->reconfig_pending);

    const bool wait_for_output = e->tool_config->SyncEncode == 1 && frame_threads == 1;
    if (picture ? (!wait_for_output || result == 1) : result == 1) return result;
  }
}

}  // namespace oriel_ns

extern "C" int32_t oriel_encoder_encode(oriel_encoder *encoder, const EncPicture *picture, EncOutput *output) {
  if (!encoder) return 0;
  encoder->last_encode_refused = !oriel_ns::output_given(encoder, picture, output) ||
                                 (picture && !oriel_ns::picture_is_readable(encoder, *picture));
  if (encoder->last_encode_refused) return 0;
  return oriel_ns::encoder_encode_frame(encoder, picture, output);
}

extern "C" int32_t oriel_encoder_last_refused(const oriel_encoder *encoder) {
  return !encoder || encoder->last_encode_refused;
}
