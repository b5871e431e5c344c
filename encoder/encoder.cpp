// Encoder open and close, and the public calls that create, describe and
// destroy an encoder.
#include "encoder.h"

#include <cstdlib>
#include <new>

#include "cabac.h"
#include "common/cpu.h"
#include "common/cpu_detect.h"
#include "common/dsp.h"
#include "deblock.h"
#include "frame.h"
#include "frame_encoder.h"
#include "geometry.h"
#include "log.h"
#include "lookahead.h"
#include "mb_context.h"
#include "mv_cost.h"
#include "param_sets.h"
#include "ratecontrol.h"
#include "reflist.h"
#include "thread.h"
#include "tool_config.h"
#include "validate.h"

namespace oriel_ns {

namespace {

// A caller-given flag word is refused only when it keeps none of these three bits of what the
// processor reports; any one of them passes the test.
constexpr uint32_t kRequiredCpu = CPU_AVX2 | CPU_SSE41 | CPU_SSE2;

// A shallow copy: pointer fields such as cfg still point where the caller's do until encoder_init
// repoints them at the encoder's own tool block.
oriel_param *copy_record(const oriel_param &source) {
  auto *copy = static_cast<oriel_param *>(aligned_alloc_or_exit(sizeof(oriel_param)));
  *copy = source;
  return copy;
}

// The encoder's own tool block, taken from the caller's at open: the tunes
// and the validation rewrite this one, so that what the caller later does
// to its block (or a second encoder opened from it) never reaches this
// encoder. The file names it points at are kept by the encoder too.
EncToolConfig *copy_tool_block(Encoder *e, const EncToolConfig &source) {
  auto *block = static_cast<EncToolConfig *>(aligned_alloc_or_exit(sizeof(EncToolConfig)));
  *block = source;
  // Member pointers in the same order as Encoder::tool_file_names; the static_assert keeps the two
  // counts equal.
  const char *EncToolConfig::*const names[] = {&EncToolConfig::InputYuvFile, &EncToolConfig::BitstreamFile,
                                               &EncToolConfig::ReconFile};
  static_assert(sizeof names / sizeof names[0] == Encoder::kToolFileNames, "one kept text per file name");
  for (int i = 0; i < Encoder::kToolFileNames; i++) {
    // A null name stays null and its kept string stays empty.
    if (!(block->*names[i])) continue;
    e->tool_file_names[i] = block->*names[i];
    // The block now points at the encoder's std::string copy, so the caller may free or reuse its
    // own strings after open.
    block->*names[i] = e->tool_file_names[i].c_str();
  }
  return block;
}

// The flag word the kernels are chosen by: the caller's word may only
// narrow what the processor has, never add to it. 0 when unusable.
uint32_t settle_cpu_flags(oriel_param *param) {
  oriel_log(param, ORIEL_LOG_DEBUG, "oriel_cpu_detect--x86\n");
  // A zero word asks for detection. The detected word is stored back into the caller's record and
  // returned without the required-bit test below.
  if (param->cpu_flags == 0) {
    param->cpu_flags = oriel_cpu_detect();
    oriel_log(param, ORIEL_LOG_ERROR, "auto cpu detect %d\n", static_cast<int>(param->cpu_flags));
    return param->cpu_flags;
  }
  // Intersecting with what the processor reports means the caller can only remove bits: asking for
  // AVX2 on a processor without it keeps only the bits the two words share.
  const uint32_t usable = cpu_detect_flags(kProcessorRegisters) & param->cpu_flags;
  if (!(usable & kRequiredCpu)) {
    oriel_log(param, ORIEL_LOG_ERROR,
              "cpu_detect or cpu_flag from app does not support SSE2/SSE41/AVX2, oriel was compiled with asm\n");
    return 0;
  }
  return usable;
}

void open_recon_file(Encoder *e) {
  const char *name = e->tool_config->ReconFile;
  // Without a name, recon_file stays null, and frame_finish then dumps nothing.
  if (!name) return;
  e->recon_file = std::fopen(name, "wb");
  // An output file that cannot be created ends the process instead of failing open; "wb" truncates
  // an existing file.
  if (!e->recon_file) {
    oriel_log(e->current_params, ORIEL_LOG_ERROR, "open output rec %s yuv file failed!\n", name);
    std::exit(1);
  }
}

void create_threads_and_lookahead(Encoder *e) {
  oriel_param *p = e->current_params;
  const EncSizeAndPos *g = e->geometry;
  // One context per frame encoder; frame_thread_init binds encoder i to context i by its index.
  e->mb_contexts = new EncMb[size_t(p->frame_threads)];
  e->frame_encoders.resize(size_t(p->frame_threads));
  for (EncFrame *&frame : e->frame_encoders) frame = new EncFrame;
  // Rate control exists before the lookahead, which is handed it.
  e->rate_control = ratecontrol_init(p, g, e->sps);
  e->ref_lists = new RefListManager(p, e->sps);
  // Without lookahead threads the pool stays null and the lookahead gets null in its place.
  if (e->tool_config->LHThreads > 0) e->pool = pool_create(e->tool_config->LHThreads);
  e->lookahead = new EncLookahead(g, p, e->mv_costs->mv_row[EncLookahead::kQp], e->rate_control, e->pool);
  if (e->pool) {
    // The lookahead must be registered as a provider before the pool starts.
    pool_add_provider(e->pool, e->lookahead);
    if (!pool_start(e->pool)) {
      oriel_log(p, ORIEL_LOG_ERROR, "Failed to create thread pool.\n");
      std::exit(1);
    }
  }
  // The links copy recon_file, rate control and the reference lists, so all of them must exist by
  // this point.
  const FrameEncoderLinks links{e->partition_tree, g,           p, e->recon_file, e->sps, e->pps, e->mb_contexts,
                                e->rate_control,   e->ref_lists};
  for (size_t i = 0; i < e->frame_encoders.size(); i++) {
    // The context is created first because frame_thread_init reads its cache and swap buffers.
    mb_ctx_create(&e->mb_contexts[i], p, e->partition_tree, g, e->pps, e->mv_costs);
    frame_thread_init(e->frame_encoders[i], links, static_cast<int32_t>(i));
  }
}

}  // namespace

// Euclid's algorithm. Example: 60000/2002 runs through remainders 2002, 1944, 58, 30, 28, 2, 0, so
// the divisor is 2 and the result is 30000/1001. With either term 0 both are left as they are.
void gcd_reduce(int32_t &a, int32_t &b) {
  if (a == 0 || b == 0) return;
  int32_t x = a, y = b;
  while (y != 0) {
    const int32_t r = x % y;
    x = y;
    y = r;
  }
  a /= x;
  b /= x;
}

bool encoder_init(Encoder *e, oriel_param *param) {
  if (!param) return false;
  // A record built by hand rather than by oriel_param_alloc has no tool block.
  if (!param->cfg) {
    oriel_log(param, ORIEL_LOG_ERROR, "the record has no tool block: allocate it with oriel_param_alloc\n");
    return false;
  }
  const uint32_t cpu_flags = settle_cpu_flags(param);
  // These checks fail before anything is allocated, so they return without a teardown.
  if (!cpu_flags || !picture_size_supported(*param) || !modes_supported(*param) || !settings_finite(*param) ||
      !qp_limits_consistent(*param) || !rate_settings_supported(*param) || !rate_target_given(*param))
    return false;

  e->partition_tree = new PartitionTree;
  e->next_frame_encoder = 0;
  e->current_params = copy_record(*param);
  // Only the working copy gets the settled flags; the pending copy is refreshed from it at the
  // end.
  e->current_params->cpu_flags = cpu_flags;
  e->pending_params = copy_record(*param);
  e->tool_config = copy_tool_block(e, *param->cfg);
  // Both records now share the encoder's tool block rather than the caller's.
  e->current_params->cfg = e->pending_params->cfg = e->tool_config;
  e->reconfig_noop_seen = e->reconfig_pending = false;
  cabac_context_tables_init();

  oriel_param *p = e->current_params;
  const bool chroma_420 = p->chroma_format == 1;
  // Chroma is halved only for chroma_format 1 (4:2:0): 1920x1080 gives 960x540, and any other
  // format keeps full-size chroma planes.
  e->geometry = new EncSizeAndPos(p->width, p->height, chroma_420 ? p->width >> 1 : p->width,
                                  chroma_420 ? p->height >> 1 : p->height);
  e->sps = new SeqParamSet{};
  e->pps = new PicParamSet{};
  // From here on, a failure must go through encoder_teardown, which checks each member before
  // releasing it.
  if (!validate_params(ValidationScope{p, e->sps, e->geometry->mb_width, e->geometry->mb_height}) ||
      !deblock_settings_supported(*p)) {
    encoder_teardown(e);
    return false;
  }
  // Read from the caller's record before the write-back below; a time base with either term 0 or
  // less is recorded as 0/0, meaning none was given.
  const bool given_clock = param->timebase_num > 0 && param->timebase_den > 0;
  e->caller_at_open.vbv_maxrate_raised = p->vbv_maxrate < ratecontrol_vbv_maxrate(*p);
  e->caller_at_open.stamp_clock_num = given_clock ? param->timebase_num : 0;
  e->caller_at_open.stamp_clock_den = given_clock ? param->timebase_den : 0;
  // The time base as validation settled it goes back into the caller's record, unreduced, and the
  // whole record is snapshotted after that write-back.
  param->timebase_num = p->timebase_num;
  param->timebase_den = p->timebase_den;
  e->caller_at_open.record = *param;
  // Only the working copy is reduced, after the snapshot, so the caller's record and
  // caller_at_open.record keep the unreduced terms; the SPS and PPS are filled from the reduced
  // ones.
  gcd_reduce(p->fps_num, p->fps_den);
  gcd_reduce(p->timebase_num, p->timebase_den);
  sps_fill(e->sps, p);
  pps_fill(e->pps, e->sps, p);

  // The cost tables exist before the threads because both the lookahead and the macroblock
  // contexts take them.
  e->mv_costs = new MvCostTable{};
  mv_cost_tables_init(e->mv_costs, p);
  e->recon_frames.clear();
  open_recon_file(e);
  // The summary printed at teardown depends on stats.param, which is set only at debug level.
  if (p->log_level >= ORIEL_LOG_DEBUG) {
    e->stats.param = p;
  }
  dsp_table_build_once(p);
  create_threads_and_lookahead(e);

  // A writer for each NAL slot, each of kHeaderCapacity bytes; oriel_encoder_headers writes into
  // slots 7 and 8.
  for (int i = 0; i < Encoder::kNalTypes; i++) {
    e->header_writers[i] = new BitWriter;
    bitwriter_init(e->header_writers[i], Encoder::kHeaderCapacity);
  }
  *e->pending_params = *p;
  e->caller_at_open.used = *p;
  return true;
}

void encoder_teardown(Encoder *e) {
  oriel_param *p = e->current_params;
  // The summary is printed first, while the working record it reads still exists.
  if (p && e->stats.param) stats_summary(e->stats);
  if (e->lookahead) lookahead_report_repairs(e->lookahead);
  // Without a drain a frame thread may wait for the rows of a frame that
  // another thread, stopped before it took that frame up, never codes: every
  // thread is asked to stop before any wait is let go, then each is joined.
  for (EncFrame *frame : e->frame_encoders) frame_thread_request_stop(frame);
  for (ComFdec *frame : e->recon_frames) frame->progress->abandon();
  for (EncFrame *frame : e->frame_encoders) frame_thread_stop(frame);
  // The lookahead is stopped before the pool that runs its work is stopped and destroyed.
  if (e->lookahead) lookahead_stop(e->lookahead);
  if (e->pool) {
    pool_stop(e->pool);
    pool_destroy(e->pool);
    e->pool = nullptr;
  }
  if (e->rate_control) ratecontrol_destroy(e->rate_control);
  e->rate_control = nullptr;
  delete e->ref_lists;
  e->ref_lists = nullptr;
  // Contexts and frame encoders were created in pairs, so one index covers both.
  for (size_t i = 0; i < e->frame_encoders.size(); i++) {
    mb_ctx_destroy(&e->mb_contexts[i]);
    frame_thread_teardown(e->frame_encoders[i]);
  }
  if (e->mv_costs) mv_cost_tables_free(e->mv_costs);
  delete e->partition_tree;
  e->partition_tree = nullptr;
  aligned_free(e->pending_params);
  aligned_free(e->current_params);
  e->pending_params = e->current_params = nullptr;
  delete e->lookahead;
  e->lookahead = nullptr;
  delete e->geometry;
  e->geometry = nullptr;
  delete[] e->mb_contexts;
  e->mb_contexts = nullptr;
  for (EncFrame *frame : e->frame_encoders) delete frame;
  e->frame_encoders.clear();
  delete e->sps;
  delete e->pps;
  e->sps = nullptr;
  e->pps = nullptr;
  // Safe on a partly built encoder: null writers are skipped and the buffers start null.
  for (int i = 0; i < Encoder::kNalTypes; i++) {
    if (e->header_writers[i]) bitwriter_free(e->header_writers[i]);
    delete e->header_writers[i];
    e->header_writers[i] = nullptr;
    aligned_free(e->payload_buffers[i].data);
    e->payload_buffers[i] = PayloadBuffer{nullptr, 0};
  }
  if (e->recon_file) std::fclose(e->recon_file);
  e->recon_file = nullptr;
  for (ComFdec *frame : e->recon_frames) {
    // The progress of each reconstruction is deleted here, after the frame threads that wait on it
    // have been joined.
    delete frame->progress;
    recon_frame_destroy(frame);
  }
  e->recon_frames.clear();
  delete e->mv_costs;
  e->mv_costs = nullptr;
  // Freed last; the file-name strings it pointed at live in the Encoder until it is deleted.
  aligned_free(e->tool_config);
  e->tool_config = nullptr;
}

}  // namespace oriel_ns

using oriel_ns::Encoder;

// On failure the encoder is deleted and null is returned. The caller's record may already have
// been changed by then, for example by a detected cpu_flags.
extern "C" oriel_encoder *oriel_encoder_open(oriel_param *param) {
  auto *encoder = new Encoder;
  if (oriel_ns::encoder_init(encoder, param)) return encoder;
  delete encoder;
  return nullptr;
}

extern "C" int32_t oriel_encoder_close(oriel_encoder *encoder) {
  // A null handle is accepted; the call always returns 0.
  if (!encoder) return 0;
  oriel_ns::encoder_teardown(encoder);
  // Teardown leaves the arena block alone, so it is freed here before the object itself.
  oriel_ns::aligned_free(encoder->arena.base);
  delete encoder;
  return 0;
}

extern "C" int32_t oriel_encoder_headers(oriel_encoder *encoder, NalEntry **nals, int32_t *nal_count) {
  if (!encoder || !nals || !nal_count) return 0;
  NalEntry *h = encoder->header_nals;
  // Slots 7 and 8 match the H.264 NAL unit types of the SPS and PPS.
  oriel_ns::sps_write(encoder->header_writers[7], &h[7], encoder->sps);
  oriel_ns::pps_write(encoder->header_writers[8], &h[8], encoder->pps);
  // Copied into slots 0 and 1 so that *nals is two consecutive entries; the headers are rewritten
  // on every call.
  h[0] = h[7];
  h[1] = h[8];
  *nals = h;
  *nal_count = 2;
  // The return value is the byte count of both NALs; a null argument gives 0.
  return h[7].size + h[8].size;
}
