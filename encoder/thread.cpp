/*
 * Runs a pool of worker threads around the shared sleeping bitmap: an idle worker sets its bit and
 * waits on its own event; a caller that clears the bit by compare-exchange owns the worker, writes
 * its provider or group, then signals it. A worker woken with a group runs its tasks, reports to
 * it and sets its bit again.
 */
#include "thread.h"

#include <new>

#include "thread_task_group.h"

namespace oriel_ns {

// Trampoline for the native thread; self is the Thread that thread_start passed.
void Thread::thread_entry(void *self) { static_cast<Thread *>(self)->thread_main(); }

bool Thread::thread_start(ThreadPriority priority) { return native_.start(thread_entry, this, priority); }

void bitmap_set(std::atomic<uint64_t> &bitmap, int32_t bit) {
  uint64_t old = bitmap.load();
  // A failed exchange reloads old, so the loop retries until no other thread changed the word in
  // between.
  while (!bitmap.compare_exchange_weak(old, old | uint64_t{1} << bit)) {
  }
}

uint64_t bitmap_clear(std::atomic<uint64_t> &bitmap, int32_t bit) {
  uint64_t old = bitmap.load();
  while (!bitmap.compare_exchange_weak(old, old & ~(uint64_t{1} << bit))) {
  }
  return old;
}

// Example: 0x100000000 has an empty low word, so the result is 32 + ctz(1) = 32.
int32_t bitmap_lowest(uint64_t bitmap) {
  const uint32_t low = static_cast<uint32_t>(bitmap);
  const uint32_t high = static_cast<uint32_t>(bitmap >> 32);
  if (low) return __builtin_ctz(low);
  if (high) return 32 + __builtin_ctz(high);
  return 64;
}

static bool has_bit(uint64_t bitmap, int32_t bit) { return (bitmap >> bit & 1) != 0; }

void WorkerThread::thread_main() {
  set_current_thread_priority(ThreadPriority::BelowNormal);
  if (affinity) set_current_thread_affinity(affinity);
  provider = pool->providers[0];
  group = nullptr;
  if (provider) bitmap_set(provider->worker_mask, id);
  bitmap_set(pool->sleeping, id);
  for (;;) {
    wake_event.wait();
    if (!pool->running.load()) break;
    if (group) {
      group->run_tasks(id);
      group->peer_finished();
      group = nullptr;
    }
    // Set only after group is cleared, so a new owner cannot see a stale group.
    bitmap_set(pool->sleeping, id);
  }
  bitmap_set(pool->sleeping, id);
}

ThreadPool *pool_create(int32_t worker_count) {
  if (worker_count < 1) return nullptr;
  ThreadPool *pool = new ThreadPool;
  // Capped because each worker needs a bit in the 64-bit masks; 100 becomes 64.
  pool->worker_count = worker_count < ThreadPool::kMaxWorkers ? worker_count : ThreadPool::kMaxWorkers;
  pool->reserve<WorkerThread>(pool->worker_count);
  pool->reserve<JobProvider *>(ThreadPool::kMaxProviders);
  pool->commit("ThreadPool");
  void *worker_block = pool->get();
  pool->providers = pool->get<JobProvider *>();
  for (int32_t i = 0; i < ThreadPool::kMaxProviders; i++) pool->providers[i] = nullptr;
  WorkerThread *workers = static_cast<WorkerThread *>(worker_block);
  for (int32_t i = 0; i < pool->worker_count; i++) new (&workers[i]) WorkerThread(pool, i);
  pool->workers = workers;
  return pool;
}

bool pool_add_provider(ThreadPool *pool, JobProvider *provider) {
  if (pool->provider_count >= ThreadPool::kMaxProviders) return false;
  pool->providers[pool->provider_count] = provider;
  provider->pool = pool;
  provider->provider_index = pool->provider_count;
  pool->provider_count++;
  return true;
}

bool pool_start(ThreadPool *pool) {
  pool->running.store(1);
  for (int32_t i = 0; i < pool->worker_count; i++) {
    if (!pool->workers[i].thread_start(ThreadPriority::AboveNormal)) {
      pool->running.store(0);
      return false;
    }
  }
  return true;
}

void pool_stop(ThreadPool *pool) {
  pool->running.store(0);
  for (int32_t i = 0; i < pool->worker_count; i++) {
    WorkerThread &worker = pool->workers[i];
    if (!worker.thread_started()) continue;
    // A worker busy with a group sets its bit again when it has finished.
    while (!has_bit(pool->sleeping.load(), i)) thread_yield();
    worker.wake_event.signal();
    worker.thread_join();
  }
}

void pool_destroy(ThreadPool *pool) {
  if (!pool) return;
  // Workers were placement-constructed in the committed block, so each is destroyed explicitly
  // before the block is freed.
  for (int32_t i = 0; i < pool->worker_count; i++) pool->workers[i].~WorkerThread();
  aligned_free(pool->base);
  delete pool;
}

int32_t pool_acquire_sleeping(ThreadPool *pool, uint64_t preferred, uint64_t fallback) {
  for (;;) {
    uint64_t candidates = preferred & pool->sleeping.load();
    if (!candidates) candidates = fallback & pool->sleeping.load();
    if (!candidates) return -1;
    const int32_t i = bitmap_lowest(candidates);
    // An old word without bit i means another caller claimed that worker first, so the search
    // restarts. Example: sleeping 0b0110, preferred 0b0100 gives i = 2.
    if (has_bit(bitmap_clear(pool->sleeping, i), i)) return i;
  }
}

static uint64_t all_workers(const ThreadPool *pool) {
  // A 64-bit shift by 64 is undefined, hence the all-ones case; 5 workers give 0b11111.
  return pool->worker_count >= 64 ? ~uint64_t{0} : (uint64_t{1} << pool->worker_count) - 1;
}

void pool_wake_one(JobProvider *provider) {
  ThreadPool *pool = provider->pool;
  const int32_t i = pool_acquire_sleeping(pool, provider->worker_mask.load(), all_workers(pool));
  if (i < 0) {
    provider->help_wanted.store(1);
    return;
  }
  WorkerThread &worker = pool->workers[i];
  // Moves the worker's bit to this provider's mask, so later calls prefer it.
  if (worker.provider != provider) {
    if (worker.provider) bitmap_clear(worker.provider->worker_mask, i);
    worker.provider = provider;
    bitmap_set(provider->worker_mask, i);
  }
  worker.wake_event.signal();
}

int32_t pool_bond_peers(ThreadPool *pool, int32_t count, BondedTaskGroup *group) {
  int32_t lent = 0;
  // The outer do-while tries one worker even when count is 0 or less.
  do {
    int32_t i;
    do {
      const uint64_t asleep = pool->sleeping.load();
      if (!asleep) return lent;
      i = bitmap_lowest(asleep);
    } while (!has_bit(bitmap_clear(pool->sleeping, i), i));
    // Written before the signal, since the worker reads group only after its wait.
    pool->workers[i].group = group;
    pool->workers[i].wake_event.signal();
    lent++;
  } while (lent < count);
  return lent;
}

}  // namespace oriel_ns
