// The lookahead's cost estimates on lowres frames: the intra cost of each
// prepared frame and the inter cost of a frame against an earlier one, per
// 8x8 lowres block (one macroblock), with their row sums and frame totals.
#ifndef ORIEL_LOOKAHEAD_COST_H
#define ORIEL_LOOKAHEAD_COST_H

#include <cstdint>

#include "encoder/thread_task_group.h"

namespace oriel_ns {

class EncLookahead;
struct ComLowres;

// Intra cost of every macroblock of a built frame, after its adaptive
// quantisation weights.
void lookahead_intra_cost(EncLookahead *la, ComLowres *frame);

// Inter cost of frame b predicted from frame p0 (p1 = b: forward only),
// cached in frame b; returns its plain total.
int32_t cost_estimate_frame(EncLookahead *la, ComLowres *const *frames, int32_t p0, int32_t p1, int32_t b);

// Damping of a cost by the thresholds t1, t2: small costs shrink, the curve
// joins the identity at t1 + t2.
int32_t cost_scale_damp(int32_t cost, int32_t t1, int32_t t2);

// The estimates of one decision, run on the caller and bonded pool workers.
class CostEstimateGroup : public BondedTaskGroup {
 public:
  static constexpr int32_t kMaxJobs = 512;

  CostEstimateGroup(EncLookahead *la, ComLowres *const *frames) : la_(la), frames_(frames) {}
  // Adds the job unless frame b already holds that estimate.
  void add(int32_t p0, int32_t p1, int32_t b);
  void run_tasks(int32_t worker_id) override;
  // Runs the jobs added so far, then empties the group.
  void run_and_reset(ThreadPool *pool);

 private:
  struct Job {
    int32_t p0, p1, b;
  };
  EncLookahead *la_;
  ComLowres *const *frames_;
  Job jobs_[kMaxJobs];
};

}  // namespace oriel_ns

#endif
