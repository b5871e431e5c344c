/*
 * Runs a group's jobs on the calling thread and on bonded pool workers: take_job hands out each
 * index once under job_lock_, and finished_ must reach bonded_ before wait_all returns.
 */
#include "thread_task_group.h"

#include "thread.h"

namespace oriel_ns {

int32_t BondedTaskGroup::bond_workers(ThreadPool *pool, int32_t n) {
  const int32_t lent = pool_bond_peers(pool, n, this);
  bonded_ += lent;
  return lent;
}

void BondedTaskGroup::wait_all() {
  ScopedLock hold(finish_lock_);
  while (finished_ != bonded_) finish_cond_.sleep(finish_lock_);
}

void BondedTaskGroup::peer_finished() {
  ScopedLock hold(finish_lock_);
  finished_++;
  finish_cond_.wake_all();
}

void BondedTaskGroup::run(ThreadPool *pool) {
  if (job_count <= 0) return;
  // The caller runs tasks too, so at most job_count workers are bonded.
  if (pool) bond_workers(pool, job_count);
  run_tasks(-1);
  wait_all();
}

void BondedTaskGroup::reset() {
  ScopedLock hold(finish_lock_);
  finished_ = 0;
  bonded_ = 0;
  job_count = 0;
  next_job_ = 0;
}

int32_t BondedTaskGroup::take_job() {
  ScopedLock hold(job_lock_);
  if (next_job_ >= job_count) return -1;
  return next_job_++;
}

}  // namespace oriel_ns
