// The lookahead: queues submitted pictures, builds their lowres copies on the
// pool, and decides in input order which become IDR, I or P frames.
#ifndef ORIEL_LOOKAHEAD_H
#define ORIEL_LOOKAHEAD_H

#include <cstdint>
#include <vector>

#include "encoder/caller_clock.h"
#include "encoder/memory.h"
#include "encoder/oriel.h"
#include "encoder/platform_sync.h"
#include "encoder/thread.h"

namespace oriel_ns {

struct ComLowres;
struct EncSizeAndPos;
struct InputFrame;
struct RateControl;

// Frames one decision can hand out.
constexpr int kLookaheadMaxOutput = 18;
// Frames one decision looks at.
constexpr int kLookaheadMaxWindow = 250;

class EncLookahead : public JobProvider {
 public:
  // mv_cost_row: the centre of the motion-vector cost row of lookahead_qp.
  EncLookahead(const EncSizeAndPos *geometry, oriel_param *param, const uint16_t *mv_cost_row,
               RateControl *rate_control, ThreadPool *pool);
  ~EncLookahead() override;
  EncLookahead(const EncLookahead &) = delete;
  EncLookahead &operator=(const EncLookahead &) = delete;

  // Runs one decision when frames wait and none is running.
  void run_job(int32_t worker_id) override;

  oriel_param *param;
  const EncSizeAndPos *geometry;
  RateControl *rate_control;
  const uint16_t *mv_cost_row;

  InputFrame *input_head = nullptr, *input_tail = nullptr;
  int32_t input_count = 0;
  CriticalSection input_lock;  // the input queue, waiting, accepting, busy
  InputFrame *output_head = nullptr, *output_tail = nullptr;
  int32_t output_count = 0;
  CriticalSection output_lock;  // the output queue
  std::vector<InputFrame *> frame_list;  // every frame this lookahead created

  bool stamped = false;          // a picture was submitted: last_pts holds its stamp
  int64_t last_pts = 0;          // the last stamp given out
  int64_t last_submitted_pts = 0;  // the caller's own stamp of that picture
  bool repair_named = false;         // the first repaired stamp was logged
  int64_t repairs_unreported = 0;    // stamps repaired since the last line about them
  int64_t repairs_reported_pts = 0;  // the last stamp given out when that line was logged
  int32_t next_index = 0;
  int32_t frame_num_counter = 0;
  int32_t ref_counter = 0;
  uint8_t primed = 0;
  int32_t last_idr_index;
  int32_t last_keyframe_index;
  int32_t idr_pic_id_toggle = 0;
  int32_t coded_counter = 0;
  ComLowres *previous_lowres = nullptr;
  CallerClock clock;  // the caller's clock after the last decided frame (InputFrame::clock)
  uint8_t waiting = 0;
  uint8_t accepting = 1;
  uint8_t busy = 0;
  AutoResetEvent done_event;
  int32_t wake_threshold;

  static constexpr int32_t kQp = 12;  // the QP whose cost row and lambda the lowres search uses
  // Damping of large inter costs, set by each decision from the last QP estimate.
  int32_t cost_scale_t1 = 0, cost_scale_t2 = 0;
  int64_t duration_sum = 0;  // since the last key frame
  EncMemory memory;
  int32_t *propagate_row;  // one row of macroblock-tree amounts
};

// Queues a picture; a null picture marks the end of input.
void lookahead_push(EncLookahead *la, const EncPicture *picture);
// A decided frame, deciding on the calling thread when none is ready; null
// when nothing can be handed out yet (or, after the end of input, any more).
// The taker clears the frame's busy[0] once the frame is coded; only then can
// the frame carry a new picture. The threaded form is for encoders with a pool
// or several frame threads.
InputFrame *lookahead_pull_threaded(EncLookahead *la);
InputFrame *lookahead_pull_inline(EncLookahead *la);
void lookahead_decide(EncLookahead *la);
// Logs how many stamps were repaired since the last line about them; at the
// end of input and at close.
void lookahead_report_repairs(EncLookahead *la);
// Ends decisions; waits for one that is running.
void lookahead_stop(EncLookahead *la);
// The frame was made a non-reference frame: the next reference reuses its frame_num.
void lookahead_frame_unreferenced(EncLookahead *la);

}  // namespace oriel_ns

#endif
