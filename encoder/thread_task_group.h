// A list of independent jobs that the calling thread runs together with the
// sleeping pool workers it manages to bond.
#ifndef ORIEL_THREAD_TASK_GROUP_H
#define ORIEL_THREAD_TASK_GROUP_H

#include <cstdint>

#include "encoder/platform_sync.h"

namespace oriel_ns {

struct ThreadPool;

class BondedTaskGroup {
 public:
  virtual ~BondedTaskGroup() = default;
  // Takes jobs (take_job) and runs them until none is left.
  virtual void run_tasks(int32_t worker_id) = 0;

  // Lends up to n sleeping workers of the pool to this group.
  int32_t bond_workers(ThreadPool *pool, int32_t n);
  // Returns when every bonded worker has finished.
  void wait_all();
  // Called by a bonded worker once its run_tasks has returned.
  void peer_finished();
  // Runs the jobs added so far on this thread and, with a pool, on bonded
  // workers; returns when all are done.
  void run(ThreadPool *pool);
  // Empties the group so that it can be filled again.
  void reset();

  int32_t job_count = 0;

 protected:
  // Index of the next job to run, or -1 when all have been taken.
  int32_t take_job();

 private:
  CriticalSection job_lock_;
  CriticalSection finish_lock_;
  ConditionVariable finish_cond_;
  int32_t finished_ = 0;
  int32_t bonded_ = 0;
  int32_t next_job_ = 0;
};

}  // namespace oriel_ns

#endif
