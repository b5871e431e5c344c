/*
 * Tests the worker pool: creation caps workers at 64, and each worker's bit sits in a 64-bit
 * sleeping bitmap. Providers register in a fixed-size table and take over workers as they wake
 * them. Bonded task groups lend sleeping workers that pull job indices through take_job until it
 * returns a negative value. Tests that read the sleeping bitmap first wait until every started
 * worker has set its bit.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "encoder/thread.h"
#include "encoder/thread_task_group.h"

namespace oriel_ns {
namespace {

// Does nothing when run; it exists so that a pool has a provider to bind its workers to.
class NullProvider : public JobProvider {
 public:
  void run_job(int32_t) override {}
};

// Counts how often each job ran; a job run twice or never shows up here.
class CountingGroup : public BondedTaskGroup {
 public:
  explicit CountingGroup(int jobs) : hits(jobs, 0) { job_count = jobs; }
  void run_tasks(int32_t) override {
    // Whoever calls take_job, a lent worker or the caller, counts the index it got, so hits show
    // duplicates and gaps.
    for (int32_t j; (j = take_job()) >= 0;) hits[j]++;
  }
  std::vector<int> hits;
};

// Starts a pool with one registered provider and waits until every worker
// has gone to sleep.
class PoolFixture {
 public:
  explicit PoolFixture(int32_t workers) : pool(pool_create(workers)) {
    EXPECT_TRUE(pool_add_provider(pool, &provider));
    EXPECT_TRUE(pool_start(pool));
    // Shifting a uint64_t by 64 is undefined, so a full pool takes all bits directly. With 3
    // workers the mask is 0b111.
    const uint64_t all = pool->worker_count == 64 ? ~uint64_t{0} : (uint64_t{1} << pool->worker_count) - 1;
    while (pool->sleeping.load() != all) thread_yield();
  }
  ~PoolFixture() {
    pool_stop(pool);
    pool_destroy(pool);
  }
  NullProvider provider;
  ThreadPool *pool;
};

TEST(ThreadsPool, BitmapLowestSearchesLowWordFirst) {
  struct Case {
    uint64_t bitmap;
    int32_t lowest;
  };
  // An empty bitmap yields 64.
  const Case cases[] = {{0, 64},
                        {1, 0},
                        {uint64_t{1} << 31, 31},
                        {uint64_t{1} << 40, 40},  // bit 8 of the high word
                        {(uint64_t{1} << 63) | (uint64_t{1} << 5), 5},
                        {~uint64_t{0} << 33, 33}};
  for (const Case &c : cases) EXPECT_EQ(bitmap_lowest(c.bitmap), c.lowest) << std::hex << c.bitmap;
}

TEST(ThreadsPool, BitmapClearReportsWhoClearedTheBit) {
  std::atomic<uint64_t> bitmap{0};
  bitmap_set(bitmap, 40);
  // Bit 40 lands as bit 8 of the upper 32-bit word.
  EXPECT_EQ(bitmap.load() >> 32, uint64_t{1} << 8);
  // The returned word has bit 40 set only for the call that actually cleared it.
  EXPECT_TRUE(bitmap_clear(bitmap, 40) >> 40 & 1);
  EXPECT_FALSE(bitmap_clear(bitmap, 40) >> 40 & 1);
}

TEST(ThreadsPool, WorkerCountIsCappedAt64) {
  struct Case {
    int32_t requested, created;
  };
  for (const Case c : {Case{1, 1}, Case{3, 3}, Case{64, 64}, Case{100, 64}}) {
    ThreadPool *pool = pool_create(c.requested);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->worker_count, c.created);
    pool_destroy(pool);
  }
  EXPECT_EQ(pool_create(0), nullptr);
  EXPECT_EQ(pool_create(-4), nullptr);
}

TEST(ThreadsPool, HundredRequestedWorkersAllRunAndStop) {
  PoolFixture f(100);
  EXPECT_EQ(f.pool->worker_count, 64);
  // After start, all 64 workers are bound to the only provider.
  EXPECT_EQ(f.provider.worker_mask.load(), ~uint64_t{0});
  CountingGroup group(500);
  group.run(f.pool);
  for (int hits : group.hits) ASSERT_EQ(hits, 1);
}

TEST(ThreadsPool, ProviderTableRefusesSeventeenth) {
  ThreadPool *pool = pool_create(1);
  // One more provider than the table holds.
  NullProvider providers[ThreadPool::kMaxProviders + 1];
  for (int i = 0; i < ThreadPool::kMaxProviders; i++) {
    ASSERT_TRUE(pool_add_provider(pool, &providers[i]));
    EXPECT_EQ(providers[i].provider_index, i);
  }
  EXPECT_FALSE(pool_add_provider(pool, &providers[ThreadPool::kMaxProviders]));
  // A refused provider keeps index -1.
  EXPECT_EQ(providers[ThreadPool::kMaxProviders].provider_index, -1);
  pool_destroy(pool);
}

TEST(ThreadsPool, BondedGroupRunsEveryJobExactlyOnce) {
  PoolFixture f(4);
  struct Case {
    int jobs, rounds;
  };
  for (const Case c : {Case{1, 200}, Case{3, 200}, Case{64, 100}, Case{1000, 30}}) {
    CountingGroup group(c.jobs);
    for (int round = 0; round < c.rounds; round++) {
      group.reset();
      // Set again before each round. Hits build up across rounds, so each job must end at exactly
      // rounds.
      group.job_count = c.jobs;
      group.run(f.pool);
    }
    for (int j = 0; j < c.jobs; j++) ASSERT_EQ(group.hits[j], c.rounds) << "job " << j << " of " << c.jobs;
  }
}

// Jobs spin until released, so that lent workers cannot go back to sleep
// (and be lent again) while the test counts them.
class HeldGroup : public CountingGroup {
 public:
  explicit HeldGroup(int jobs) : CountingGroup(jobs) {}
  void run_tasks(int32_t) override {
    for (int32_t j; (j = take_job()) >= 0;) {
      while (!released.load()) thread_yield();
      hits[j]++;
    }
  }
  std::atomic<bool> released{false};
};

TEST(ThreadsPool, BondingMoreThanAsleepLendsOnlySleepers) {
  PoolFixture f(3);
  // Hold one worker out of the sleeping set.
  const int32_t held = pool_acquire_sleeping(f.pool, 0, ~uint64_t{0});
  // The held worker's bit is cleared, leaving two sleepers.
  ASSERT_EQ(held, 0);
  HeldGroup group(10);
  // Asking for 10 lends only the 2 sleepers, which empties the sleeping bitmap.
  EXPECT_EQ(group.bond_workers(f.pool, 10), 2);
  EXPECT_EQ(f.pool->sleeping.load(), 0u);
  // Released before the caller joins in; otherwise this thread would spin in its own first job.
  group.released = true;
  // The calling thread takes jobs alongside the lent workers, and wait_all then waits for them to
  // finish.
  group.run_tasks(-1);
  group.wait_all();
  for (int hits : group.hits) EXPECT_EQ(hits, 1);
  f.pool->workers[held].wake_event.signal();  // no group: it goes back to sleep
}

TEST(ThreadsPool, WakeOneWithNoSleeperAsksForHelp) {
  PoolFixture f(1);
  const int32_t held = pool_acquire_sleeping(f.pool, ~uint64_t{0}, 0);
  ASSERT_EQ(held, 0);
  // With the only worker held, no sleeper is left to wake.
  EXPECT_EQ(f.provider.help_wanted.load(), 0);
  pool_wake_one(&f.provider);
  EXPECT_EQ(f.provider.help_wanted.load(), 1);
  f.pool->workers[held].wake_event.signal();
}

TEST(ThreadsPool, WakeOneRebindsWorkerToProvider) {
  PoolFixture f(2);
  NullProvider other;
  ASSERT_TRUE(pool_add_provider(f.pool, &other));
  // Both workers are still bound to the first provider.
  EXPECT_EQ(f.provider.worker_mask.load(), 3u);
  pool_wake_one(&other);
  // Worker 0 moved from the first provider to the other one.
  EXPECT_EQ(f.provider.worker_mask.load(), 2u);
  EXPECT_EQ(other.worker_mask.load(), 1u);
  EXPECT_EQ(other.help_wanted.load(), 0);
  // The worker woken without a group returns to sleep; a second wake prefers
  // it, since it is already bound to this provider.
  while (!(f.pool->sleeping.load() & 1)) thread_yield();
  pool_wake_one(&other);
  EXPECT_EQ(other.worker_mask.load(), 1u);
}

// A group whose single job blocks until released.
class GateGroup : public BondedTaskGroup {
 public:
  // Exactly one worker can take the job; any other returns at once.
  GateGroup() { job_count = 1; }
  void run_tasks(int32_t) override {
    if (take_job() < 0) return;
    started.signal();
    release.wait();
    done = true;
  }
  AutoResetEvent started, release;
  bool done = false;
};

TEST(ThreadsPool, StopWaitsForWorkerBusyWithGroup) {
  ThreadPool *pool = pool_create(1);
  NullProvider provider;
  pool_add_provider(pool, &provider);
  ASSERT_TRUE(pool_start(pool));
  while (!(pool->sleeping.load() & 1)) thread_yield();
  GateGroup group;
  // One peer is lent, and it blocks inside the group's job.
  ASSERT_EQ(pool_bond_peers(pool, 1, &group), 1);
  group.started.wait();
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    pool_stop(pool);
    stopped = true;
  });
  for (int i = 0; i < 1000; i++) thread_yield();
  // The yields give the stopper time to run; pool_stop must still be waiting on the busy worker.
  EXPECT_FALSE(stopped.load());
  group.release.signal();
  stopper.join();
  EXPECT_TRUE(group.done);
  pool_destroy(pool);
}

}  // namespace
}  // namespace oriel_ns
