/*
 * Codes one picture per call on a frame-encoder object. frame_encode binds the input and
 * reconstruction, applies any pending reconfiguration, builds the reference lists and starts rate
 * control and the slice. The rows are then coded on the object's own thread (encode_rows, woken
 * through start_event) or directly on the caller's thread (frame_encode_serial). Threaded frames
 * publish each finished row through the reconstruction's ProgressSync; later frames wait on it
 * before reading reference rows, and close abandons it to release them. frame_finish waits for the
 * thread to go idle, returns reference uses, assembles the output NALs, updates rate control and
 * clears input, so each frame_encode needs a frame_finish before the object takes another picture.
 */
#include "frame_encoder.h"

#include <algorithm>
#include <chrono>
#include <new>

#include "common/dsp.h"
#include "encoder.h"
#include "geometry.h"
#include "lowres.h"
#include "mb_context.h"
#include "memory.h"
#include "nal.h"
#include "planes.h"
#include "stats.h"
#include "tool_config.h"
#include "tune.h"

namespace oriel_ns {

namespace {

// Lower bound on the slice writer's capacity; frame_thread_init uses the larger of this and the
// raw picture size.
constexpr int32_t kMinSliceCapacity = 1000000;

// frame_rc_start constructs RcSums with placement new inside recon->rc_sums, so the type must fit
// that byte array.
static_assert(sizeof(RcSums) <= ComFdec::kRcSumsBytes, "rate-control sums must fit the frame's record");

// Monotonic microseconds for encode_start_us and encode_end_us; only their difference is
// meaningful.
int64_t now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// True only when frame_thread_init started the object's thread, which needs frame_threads > 1 and
// a successful start; otherwise frames are coded serially.
bool threaded(const EncFrame *frame) { return frame->thread_started(); }

// Reference lists, rate-control start, slice context and header, entropy start.
void frame_rc_start(EncFrame *f) {
  InputFrame *input = f->input;
  ComFdec *recon = f->recon;
  // The progress is reset here, before any row of this frame is coded, so a later frame cannot
  // read an earlier picture's row count on this reconstruction.
  slice_recon_start(recon, input, f->reflists, f->params, f->geometry);
  recon->progress->reset();

  RcFrame &rc = f->rc_frame;
  // Rebuilt from scratch each frame so that no field from the previous picture coded by this
  // object survives.
  rc = RcFrame{};
  rc.index = input->index;
  rc.frame_num = input->frame_num;
  rc.poc = input->poc;
  rc.slice_type = input->slice_type;
  rc.keyframe = input->keyframe;
  rc.temporal_layer = input->temporal_layer;
  rc.ref_count_since_idr = input->ref_count_since_idr;
  rc.duration = input->rc_duration;
  rc.clock_still = input->clock_still;
  rc.lowres = input->lowres;
  // Rate control compares against the first entry of list 0 only; with an empty list, ref_poc and
  // ref_rows stay zeroed.
  rc.has_ref = f->reflists->count[0] > 0;
  if (rc.has_ref) {
    const ComFdec *ref = f->reflists->list[0][0];
    rc.ref_poc = ref->poc;
    rc.ref_slice_type = ref->slice_type;
    rc.ref_rows = RcRows{ref->row_bits, ref->row_qp, ref->row_qscale, ref->row_cost};
  }
  // The sums live in the reconstruction and are zeroed per frame; the previous RcSums in that
  // storage is simply overwritten, never destroyed.
  rc.sums = new (recon->rc_sums) RcSums{};
  rc.sums->row_delay = recon->row_delay;
  rc.rows = RcRows{recon->row_bits, recon->row_qp, recon->row_qscale, recon->row_cost};
  const int32_t init_qp = ratecontrol_frame_start(f->ratecontrol, rc);
  recon->mb_qp = rc.sums->mb_qp;
  // The content flags that rate control decided are copied back to the input, where log_frame and
  // later stages read them.
  input->scene_cut = rc.scene_cut;
  input->static_content = rc.static_content;
  input->boost = rc.boost;
  input->low_motion = rc.low_motion;

  // Only the first macroblock's lowres QP offset is passed on; without lowres data or offsets the
  // frame offset is 0.
  const float frame_aq_offset = input->lowres && input->lowres->qp_offset ? input->lowres->qp_offset[0] : 0.0f;
  slice_context_fill(f->slice, f->params, input, recon,
                     FrameQpStart{init_qp, f->ratecontrol->vbv_on != 0, frame_aq_offset});
  slice_header_write(f->writer, &f->slice_entry, f->slice, f->params, input, f->reflists);
  // Entropy start follows the header, which has already been written into the same writer.
  if (f->params->cfg->Cabac) {
    cabac_slice_init(f->cabac, f->slice, f->writer);
  } else {
    f->cavlc->slice_type = f->slice->slice_type;
    cavlc_reset_skip_run(f->cavlc);
  }
}

bool is_reference(const EncFrame *f) {
  // With sub_layer 0 every frame is a reference; with sub_layer 2, layers 0 and 1 are references
  // and layer 2 and above are not.
  return !(f->params->sub_layer > 0 && f->input->temporal_layer >= f->params->sub_layer);
}

// Links the macroblock context to the frame and settles whether its
// reconstruction is filtered: only when something reads it.
void frame_mb_start(EncFrame *f) {
  mb_ctx_frame_start(f->mb, f->input, f->recon, f->slice, f->reflists);
  // An idc of 1 turns the H.264 loop filter off. Otherwise filtering runs only when the
  // reconstruction is referenced, measured for PSNR or dumped.
  f->deblock = f->slice->disable_deblocking_filter_idc != 1 &&
               (is_reference(f) || f->params->log_psnr || f->recon_file);
}

void finish_slice(EncFrame *f) {
  // The CABAC writer is passed only when CABAC is on; CAVLC slices get null there.
  slice_nal_finish(f->writer, &f->slice_entry, f->cfg->Cabac ? f->cabac : nullptr, f->cavlc);
}

// Threaded row loop: each row first waits for the rows of the references that
// its motion search may read, and publishes itself once final. A stop leaves
// the frame unfinished: close abandons the progress a row may wait for.
void encode_rows(EncFrame *f) {
  const EncSizeAndPos *g = f->geometry;
  ComFdec *recon = f->recon;
  const bool reference = is_reference(f);
  // Marked valid up front, because a reference's half-pel rows are interpolated as each row
  // finishes.
  recon->hpel_valid = reference;
  frame_mb_start(f);
  for (int32_t y = 0; y < g->mb_height; y++) {
    // Example: with ref_rows_ahead 1, row 3 waits for row 5 of each list-0 reference; in an 8-row
    // picture, row 6 would ask for row 8 and is clamped to the last row, 7. Only list 0 is waited
    // on.
    const int32_t needed = std::min(g->mb_height - 1, y + recon->ref_rows_ahead + 1);
    for (int32_t i = 0; i < f->reflists->count[0]; i++) f->reflists->list[0][i]->progress->wait_at_least(needed);
    // Checked after the waits: an abandon releases them early, and the partly coded frame must
    // then be left without finishing the slice.
    if (f->stop.load()) return;
    for (int32_t x = 0; x < g->mb_width; x++) frame_code_macroblock(f, x, y);
    const bool last = y == g->mb_height - 1;
    // Borders and half-pel rows are completed before set(y), so a thread that wakes on this row
    // finds its samples, borders and half-pel data final.
    for (EncPlaneBase *plane : recon->plane) plane_expand_border_rows(plane, y, last);
    if (reference) recon_interpolate_hpel_rows(recon, y, last, &g_dsp);
    recon->progress->set(y);
  }
  finish_slice(f);
}

// When the half-pel planes of a serially coded reference are worth building.
bool hpel_wanted(const EncFrame *f) {
  const int32_t mode = f->cfg->HpelPlaneMode;
  if (mode == 3) return false;
  if (mode == 0 || f->input->slice_type == kSliceI) return true;
  const bool layer_ok = mode == 2 ? f->input->temporal_layer == 1 : f->input->temporal_layer != 2;
  return layer_ok && f->slice->slice_qp < 36;
}

void log_frame(EncFrame *f, EncStats &stats, const EncOutput &output, const NalEntry *header_nals) {
  const InputFrame *input = f->input;
  const ComFdec *recon = f->recon;
  if (f->params->log_psnr) {
    StatsPlanes source{}, reconstructed{};
    for (int i = 0; i < 3; i++) {
      // A frame holding a copy has plane[i]; a frame that only views the caller's picture has
      // view[i] instead.
      if (input->plane[i]) {
        source.plane[i] = input->plane[i]->origin;
        source.stride[i] = input->plane[i]->stride;
      } else {
        source.plane[i] = input->view[i]->data;
        source.stride[i] = input->view[i]->stride;
      }
      reconstructed.plane[i] = recon->plane[i]->origin;
      reconstructed.stride[i] = recon->plane[i]->stride;
    }
    stats_frame_ssd(stats, source, reconstructed);
  }
  // The info record points into these local arrays, which therefore must outlive stats_frame_log.
  int32_t ref_pocs[2][RefLists::kMaxEntries];
  StatsFrameInfo info{};
  info.frame_index = input->index;
  info.coded_index = input->coded_index;
  info.poc = input->poc;
  info.qp = input->qp;
  info.qp_aq = input->qp_aq;
  info.init_qp = input->init_qp;
  info.scene_cut = input->scene_cut;
  info.encode_start_us = input->encode_start_us;
  info.encode_end_us = input->encode_end_us;
  for (int list = 0; list < 2; list++) {
    info.ref_count[list] = f->reflists->count[list];
    for (int i = 0; i < f->reflists->count[list]; i++) ref_pocs[list][i] = f->reflists->list[list][i]->poc;
    info.ref_pocs[list] = ref_pocs[list];
  }
  stats_frame_log(stats, info, output, header_nals);
}

}  // namespace

// Camera tune example: width 1920, q 30, qpmax 51 gives 30 - int(21 * 0.3f) = 30 - 6 = 24. At
// width 1280 with sub_layer 1, q 38 gives 36. The screen fine tune then overrides whatever camera
// chose, and the result is clamped to [qpmin, qpmax].
int32_t frame_reported_qp(const oriel_param &p, int32_t q, int32_t qp_aq) {
  int32_t reported = qp_aq;
  if (tune_of(p).camera) {
    const bool small_layered = p.width < 1920 && p.sub_layer > 0;
    if (q > 36 && small_layered)
      reported = q - 2;
    else if (q > 34 && small_layered)
      reported = q - 1;
    else if (q > 27)
      reported = q - static_cast<int32_t>(static_cast<float>(p.qpmax - q) * 0.3f);
    else
      reported = q <= qp_aq + 1 ? q : q - 2;
  }
  if (tune_screen_fine_tune(p)) reported = q < 37 ? q - 1 : q;
  return std::min(std::max(reported, p.qpmin), p.qpmax);
}

// value is the last finished row; waking every sleeper lets each recheck its own threshold.
void ProgressSync::set(int32_t row) {
  ScopedLock hold(lock);
  value = row;
  changed.wake_all();
}

// The return value can be below row when the progress was abandoned, so callers cannot take it as
// proof that the row is done.
int32_t ProgressSync::wait_at_least(int32_t row) {
  ScopedLock hold(lock);
  while (value < row && !abandoned) changed.sleep(lock);
  return value;
}

// Sticky: once set, every current and future wait returns at once, which lets teardown join
// threads that are blocked on frames that will never finish.
void ProgressSync::abandon() {
  ScopedLock hold(lock);
  abandoned = true;
  changed.wake_all();
}

// Teardown nulls every pointer it frees, so running it here after encoder_teardown has already run
// it does nothing twice.
EncFrame::~EncFrame() { frame_thread_teardown(this); }

void EncFrame::thread_main() {
  for (;;) {
    // Signalling idle before each wait is what frame_thread_init and frame_finish wait on: one
    // signal at start-up, then one after each coded frame.
    idle_event.signal();
    start_event.wait();
    // frame_thread_stop sets stop before signalling start, so a parked thread wakes and leaves
    // without coding.
    if (stop) return;
    encode_rows(this);
  }
}

void frame_thread_init(EncFrame *f, const FrameEncoderLinks &links, int32_t thread_index) {
  f->partition_tree = links.partition_tree;
  f->geometry = links.geometry;
  f->params = links.params;
  f->cfg = links.params->cfg;
  f->recon_file = links.recon_file;
  f->ratecontrol = links.ratecontrol;
  f->reflist_manager = links.reflist_manager;
  f->thread_index = thread_index;
  // Each object takes the macroblock context matching its index, which encoder.cpp created before
  // calling this.
  f->mb = &links.mb_contexts[thread_index];

  const EncSizeAndPos *g = links.geometry;
  f->line_buffer = new LineBuffer;
  line_buffer_create(f->line_buffer, g->mb_width, g->mb_height);

  f->slice = new SliceContext{};
  f->slice->sps = links.sps;
  f->slice->pps = links.pps;

  // Example: 1920x1080 with a chroma subsample of 1 on both axes gives 2073600 + 518400 + 518400 =
  // 3110400 bytes, above the 1000000 minimum.
  const int64_t area = int64_t(links.params->width) * links.params->height;
  const int64_t picture_bytes =
      area + (area >> (2 * g->log2_subsample[1])) + (area >> (2 * g->log2_subsample[2]));
  f->writer = new BitWriter;
  bitwriter_init(f->writer, static_cast<int32_t>(std::max<int64_t>(kMinSliceCapacity, picture_bytes)));

  // Both entropy writers are built and share the bit writer, the lists and the macroblock buffers;
  // the slice's Cabac setting picks which one runs.
  f->cabac = new CabacWriter{};
  f->cabac->partition_tree = links.partition_tree;
  f->cabac->writer = f->writer;
  f->reflists = new RefLists{};
  f->cabac->reflists = f->reflists;
  f->cabac->mb_cache = f->mb->cache;
  f->cabac->swap_buffer = f->mb->swap;
  f->mb->cabac = f->cabac;
  f->cavlc = new CavlcWriter{};
  f->cavlc->partition_tree = links.partition_tree;
  f->cavlc->writer = f->writer;
  f->cavlc->reflists = f->reflists;
  f->cavlc->mb_cache = f->mb->cache;
  f->cavlc->swap_buffer = f->mb->swap;
  f->mb->cavlc = f->cavlc;
  if (!f->cfg->Cabac) cavlc_init_level_tables();

  f->reconfig_pending = 0;
  // Without its thread the object codes on the caller's thread.
  if (links.params->frame_threads > 1 && f->thread_start(ThreadPriority::AboveNormal)) f->idle_event.wait();
}

void frame_encode(EncFrame *f, const oriel_param *pending_params, InputFrame *input, ComFdec *recon,
                  bool &reconfig_flag) {
  f->input = input;
  f->recon = recon;
  input->encode_start_us = now_us();

  // Handshake: frame_finish marks this object when the encoder's flag is set. At its next frame,
  // the first marked object still seeing the flag copies the pending record into the params shared
  // by all frame encoders, reruns rate-control setup and clears the flag, so the change is applied
  // only once. Either way the object's mark is then cleared.
  if (f->reconfig_pending && reconfig_flag) {
    *f->params = *pending_params;
    ratecontrol_setup(f->ratecontrol);
    reconfig_flag = false;
  }
  if (f->reconfig_pending && !reconfig_flag) f->reconfig_pending = 0;

  recon->poc = input->poc;
  // The lists are built before rate-control start, which reads list 0.
  reflist_build(f->reflist_manager, input);
  *f->reflists = f->reflist_manager->lists;
  frame_rc_start(f);

  if (!threaded(f)) {
    frame_encode_serial(f);
    return;
  }
  // In the buffer before its rows exist, so that the next frame's lists
  // include it while its rows are still being produced.
  reflist_insert(f->reflist_manager, input, recon);
  f->start_event.signal();
}

void frame_encode_serial(EncFrame *f) {
  const EncSizeAndPos *g = f->geometry;
  ComFdec *recon = f->recon;
  frame_mb_start(f);
  for (int32_t y = 0; y < g->mb_height; y++)
    for (int32_t x = 0; x < g->mb_width; x++) frame_code_macroblock(f, x, y);
  recon->hpel_valid = 0;
  if (is_reference(f)) {
    for (EncPlaneBase *plane : recon->plane) plane_expand_border(plane);
    if (hpel_wanted(f)) {
      recon_interpolate_hpel(recon, &g_dsp);
      recon->hpel_valid = 1;
    }
  }
  recon->progress->set(g->mb_height - 1);
  finish_slice(f);
}

void frame_wait_rows_done(EncFrame *f) {
  // Serial frames are already finished when frame_encode returns, and an object with no input has
  // nothing to wait for.
  if (f->input && threaded(f)) f->recon->progress->wait_at_least(f->geometry->mb_height - 1);
}

bool frame_finish(EncFrame *f, EncStats &stats, EncOutput &output, NalEntry *header_nals,
                  PayloadBuffer *payload_buffers, bool reconfig_flag) {
  // The reconfiguration mark is taken even when there is no frame to finish.
  if (reconfig_flag) f->reconfig_pending = 1;
  InputFrame *input = f->input;
  if (!input) return false;
  // Waits until the thread is back at its idle signal, which means encode_rows has returned for
  // this frame.
  if (threaded(f)) f->idle_event.wait();
  ComFdec *recon = f->recon;

  if (input->slice_type == kSliceP || input->slice_type == kSliceB) {
    const int lists = input->slice_type == kSliceB ? 2 : 1;
    for (int list = 0; list < lists; list++)
      for (int i = 0; i < f->reflists->count[list]; i++) f->reflists->list[list][i]->use_count--;
  }
  reflist_frame_done(f->reflist_manager, input, recon, threaded(f));

  output.slice_type = input->slice_type;
  output.pts = input->out_pts;
  output.dts = input->out_dts;
  output.temporal_layer = input->temporal_layer;
  output.flat_fraction = input->lowres ? input->lowres->flat_fraction : 0.0;
  output.nal_count = 0;
  // On keyframes with repeat_headers, the SPS and PPS from slots 7 and 8 come before the slice.
  if (input->keyframe && f->params->repeat_headers) {
    output.nals[output.nal_count++] = header_nals[7];
    output.nals[output.nal_count++] = header_nals[8];
  }

  NalEntry &slice_nal = header_nals[1];
  slice_nal = f->slice_entry;
  PayloadBuffer &payload = payload_buffers[1];
  // The payload buffer grows to the largest slice seen and never shrinks; the copy frees the
  // frame's writer for its next picture while the output keeps pointing at this buffer.
  if (payload.capacity < slice_nal.size) {
    aligned_free(payload.data);
    payload.data = static_cast<uint8_t *>(aligned_alloc_or_exit(size_t(slice_nal.size)));
    payload.capacity = slice_nal.size;
  }
  nal_copy_payload(f->writer, payload.data, slice_nal.size);
  slice_nal.payload = payload.data;
  output.nals[output.nal_count++] = slice_nal;

  int64_t bytes = 0;
  for (int32_t i = 0; i < output.nal_count; i++) bytes += output.nals[i].size;
  // Rate control is charged in bits for every NAL of the unit, repeated headers included.
  ratecontrol_frame_update(f->ratecontrol, f->rc_frame, 8 * bytes);
  // A negative stats_qp means rate control gave no replacement QP, so the frame keeps the QPs it
  // was coded with.
  if (f->rc_frame.stats_qp >= 0) {
    input->qp = f->rc_frame.stats_qp;
    input->qp_aq = f->rc_frame.stats_qp_aq;
  }

  const oriel_param &p = *f->params;
  output.qp = std::min(std::max(input->qp_aq, p.qpmin), p.qpmax);
  output.reported_qp = frame_reported_qp(p, input->qp, input->qp_aq);

  input->encode_end_us = now_us();
  if (f->cfg->ReconFile && f->recon_file) recon_dump_write(f->recon_file, recon, p.width, p.height);
  if (p.log_level >= ORIEL_LOG_DEBUG) log_frame(f, stats, output, header_nals);

  // Clearing the busy marks, encoding and input releases the pictures for reuse; input being null
  // is what makes the next finish return false.
  input->busy[0] = input->busy[1] = 0;
  recon->encoding = 0;
  f->input = nullptr;
  return true;
}

// Sets the flag only; a thread blocked in a row wait keeps sleeping until the progress it waits on
// is set or abandoned.
void frame_thread_request_stop(EncFrame *f) { f->stop.store(1); }

void frame_thread_stop(EncFrame *f) {
  frame_thread_request_stop(f);
  // The signal wakes a thread parked on start_event so that it sees stop and returns before the
  // join.
  f->start_event.signal();
  f->thread_join();
}

// Every pointer is nulled after being freed, so the call can be repeated, as the destructor does
// after encoder_teardown.
void frame_thread_teardown(EncFrame *f) {
  if (f->line_buffer) line_buffer_destroy(f->line_buffer);
  delete f->line_buffer;
  f->line_buffer = nullptr;
  delete f->cabac;
  f->cabac = nullptr;
  delete f->cavlc;
  f->cavlc = nullptr;
  delete f->reflists;
  f->reflists = nullptr;
  if (f->writer) bitwriter_free(f->writer);
  delete f->writer;
  f->writer = nullptr;
  delete f->slice;
  f->slice = nullptr;
}

}  // namespace oriel_ns
