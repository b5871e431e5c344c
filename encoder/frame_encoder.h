// Frame encoders: each turns one decided picture into one slice NAL unit,
// either on the caller's thread or on its own thread, coding macroblock rows
// as soon as the rows they reference are final in the reference frames.
#ifndef ORIEL_FRAME_ENCODER_H
#define ORIEL_FRAME_ENCODER_H

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "bitwriter.h"
#include "cabac.h"
#include "cavlc.h"
#include "oriel.h"
#include "platform_sync.h"
#include "ratecontrol.h"
#include "reflist.h"
#include "slice.h"
#include "thread.h"

namespace oriel_ns {

struct EncMb;
struct EncSizeAndPos;
struct EncStats;
struct LineBuffer;
struct PartitionTree;
struct PayloadBuffer;

// How far the rows of a reconstructed frame are final: the index of the
// last final macroblock row, -1 when none is.
struct ProgressSync {
  CriticalSection lock;
  ConditionVariable changed;
  int32_t value = -1;
  bool abandoned = false;

  void set(int32_t row);
  // Sleeps until value >= row or the progress is abandoned; returns the value.
  int32_t wait_at_least(int32_t row);
  void reset() { set(-1); }
  // Releases every waiter, now and later, whatever the value: at close, the
  // rows of a frame may never come.
  void abandon();
};

class EncFrame : public JobProvider, public Thread {
 public:
  ~EncFrame() override;
  void run_job(int32_t) override {}
  void thread_main() override;

  const PartitionTree *partition_tree = nullptr;
  oriel_param *params = nullptr;
  EncToolConfig *cfg = nullptr;
  InputFrame *input = nullptr;  // null while idle
  ComFdec *recon = nullptr;
  const EncSizeAndPos *geometry = nullptr;
  EncMb *mb = nullptr;  // the encoder's macroblock context of this object
  LineBuffer *line_buffer = nullptr;
  bool deblock = false;  // the frame's reconstruction is filtered
  BitWriter *writer = nullptr;
  CabacWriter *cabac = nullptr;
  CavlcWriter *cavlc = nullptr;
  SliceContext *slice = nullptr;
  FILE *recon_file = nullptr;
  RefListManager *reflist_manager = nullptr;
  RateControl *ratecontrol = nullptr;
  uint8_t reconfig_pending = 0;
  AutoResetEvent start_event, idle_event;
  std::atomic<int32_t> stop{0};  // read by the thread between rows too
  int32_t thread_index = 0;
  RefLists *reflists = nullptr;
  NalEntry slice_entry{};
  RcFrame rc_frame{};  // the frame as the rate control sees it
};

struct FrameEncoderLinks {
  const PartitionTree *partition_tree;
  const EncSizeAndPos *geometry;
  oriel_param *params;
  FILE *recon_file;
  const SeqParamSet *sps;
  const PicParamSet *pps;
  EncMb *mb_contexts;  // one per frame thread, created
  RateControl *ratecontrol;
  RefListManager *reflist_manager;
};

// Set-up at open; starts the object's thread when there are several frame threads.
void frame_thread_init(EncFrame *frame, const FrameEncoderLinks &links, int32_t thread_index);
// Starts a decided picture: on this thread with one frame thread, on the
// object's thread otherwise. Applies a pending reconfiguration first.
void frame_encode(EncFrame *frame, const oriel_param *pending_params, InputFrame *input, ComFdec *recon,
                  bool &reconfig_flag);
// Collects the frame in flight into output; false when the object was idle.
bool frame_finish(EncFrame *frame, EncStats &stats, EncOutput &output, NalEntry *header_nals,
                  PayloadBuffer *payload_buffers, bool reconfig_flag);
// The whole frame on the calling thread.
void frame_encode_serial(EncFrame *frame);
// Asks the thread to end, leaving the frame in flight, if any, unfinished.
void frame_thread_request_stop(EncFrame *frame);
// Ends the thread, if any.
void frame_thread_stop(EncFrame *frame);
// Frees the neighbour store, the writers, the slice context and the list copy.
void frame_thread_teardown(EncFrame *frame);

// Waits until the frame in flight, if any, has final rows everywhere: after
// that its thread reads no parameter any more.
void frame_wait_rows_done(EncFrame *frame);

// The QP reported to the caller for a frame of slice QP q.
int32_t frame_reported_qp(const oriel_param &param, int32_t q, int32_t qp_aq);

// Codes one macroblock into the slice and the reconstruction.
void frame_code_macroblock(EncFrame *frame, int32_t mb_x, int32_t mb_y);

}  // namespace oriel_ns

#endif
