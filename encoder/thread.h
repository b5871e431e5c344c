// Encoder threads, job providers and the worker pool that lends its sleeping
// workers to bonded task groups.
#ifndef ORIEL_THREAD_H
#define ORIEL_THREAD_H

#include <atomic>
#include <cstdint>

#include "encoder/memory.h"
#include "encoder/platform_sync.h"

namespace oriel_ns {

class BondedTaskGroup;
struct ThreadPool;

// Base of every thread the encoder starts.
class Thread {
 public:
  virtual ~Thread() = default;
  virtual void thread_main() = 0;

  // Starts thread_main on a new thread at the given priority; false when the
  // thread cannot be created.
  bool thread_start(ThreadPriority priority);
  bool thread_started() const { return native_.started(); }
  // Waits for thread_main to return; nothing when the thread never started.
  void thread_join() { native_.join(); }

 private:
  static void thread_entry(void *self);
  NativeThread native_;
};

// An object that pool workers can be bound to.
class JobProvider {
 public:
  virtual ~JobProvider() = default;
  virtual void run_job(int32_t worker_id) = 0;

  ThreadPool *pool = nullptr;
  std::atomic<uint64_t> worker_mask{0};
  int32_t provider_index = -1;
  std::atomic<uint8_t> help_wanted{0};
};

class WorkerThread : public Thread {
 public:
  WorkerThread(ThreadPool *owner, int32_t worker_id) : pool(owner), id(worker_id) {}
  void thread_main() override;

  ThreadPool *const pool;
  const int32_t id;
  AutoResetEvent wake_event;
  // Both written by whoever took the worker out of the sleeping set, before
  // it signals wake_event; read by the worker after its wait.
  JobProvider *provider = nullptr;
  BondedTaskGroup *group = nullptr;
  uint64_t affinity = 0;
};

struct ThreadPool : EncMemory {
  static constexpr int32_t kMaxWorkers = 64;
  static constexpr int32_t kMaxProviders = 16;

  std::atomic<uint64_t> sleeping{0};
  int32_t provider_count = 0;
  int32_t worker_count = 0;
  std::atomic<int32_t> running{0};
  JobProvider **providers = nullptr;  // kMaxProviders entries
  WorkerThread *workers = nullptr;    // worker_count entries
};

// 64-bit bitmaps changed only by compare-exchange.
void bitmap_set(std::atomic<uint64_t> &bitmap, int32_t bit);
// Returns the value before the clear, so the caller learns whether it was the
// one that cleared a set bit.
uint64_t bitmap_clear(std::atomic<uint64_t> &bitmap, int32_t bit);
// Lowest set bit, searched in the low word first; 64 when none is set.
int32_t bitmap_lowest(uint64_t bitmap);

// A pool of min(count, 64) workers; null when count < 1.
ThreadPool *pool_create(int32_t worker_count);
// Registers a provider; false when the table is full.
bool pool_add_provider(ThreadPool *pool, JobProvider *provider);
// Starts every worker; false (running = 0) when a thread cannot be created.
bool pool_start(ThreadPool *pool);
// Stops and joins all workers, waiting for those busy with a group.
void pool_stop(ThreadPool *pool);
void pool_destroy(ThreadPool *pool);

// Takes one sleeping worker, from the preferred mask first; its id, or -1.
int32_t pool_acquire_sleeping(ThreadPool *pool, uint64_t preferred, uint64_t fallback);
// Binds one sleeping worker to the provider and wakes it; sets help_wanted
// when none sleeps.
void pool_wake_one(JobProvider *provider);
// Lends up to count (at least one is tried) sleeping workers to the group;
// returns how many were lent.
int32_t pool_bond_peers(ThreadPool *pool, int32_t count, BondedTaskGroup *group);

}  // namespace oriel_ns

#endif
