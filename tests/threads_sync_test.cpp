#include <gtest/gtest.h>

#include <thread>

#include "encoder/platform_sync.h"

namespace oriel_ns {
namespace {

TEST(ThreadsSync, AutoResetEventKeepsSignalSentBeforeWait) {
  AutoResetEvent event;
  event.signal();
  event.wait();  // would block forever if the early signal were lost
  SUCCEED();
}

TEST(ThreadsSync, AutoResetEventSignalsCollapseIntoOne) {
  // Two signals before one wait leave nothing for a second wait: the waiter
  // thread must still be blocked until a third signal arrives.
  AutoResetEvent event, second_wait_done;
  event.signal();
  event.signal();
  std::atomic<int> waits{0};
  std::thread waiter([&] {
    event.wait();
    waits++;
    event.wait();
    waits++;
    second_wait_done.signal();
  });
  while (waits.load() < 1) std::this_thread::yield();
  for (int i = 0; i < 1000; i++) std::this_thread::yield();
  EXPECT_EQ(waits.load(), 1);
  event.signal();
  second_wait_done.wait();
  waiter.join();
  EXPECT_EQ(waits.load(), 2);
}

TEST(ThreadsSync, PingPongLosesNoWakeUp) {
  AutoResetEvent ping, pong;
  int shared = 0;  // handed over by the events alone
  const int rounds = 2000;
  std::thread partner([&] {
    for (int i = 0; i < rounds; i++) {
      ping.wait();
      shared++;
      pong.signal();
    }
  });
  for (int i = 0; i < rounds; i++) {
    ping.signal();
    pong.wait();
    ASSERT_EQ(shared, i + 1);
  }
  partner.join();
}

TEST(ThreadsSync, ConditionVariableWakesSleeperUnderItsLock) {
  CriticalSection cs;
  ConditionVariable cond;
  int produced = 0, consumed = 0;
  const int items = 500;
  std::thread consumer([&] {
    for (int taken = 0; taken < items;) {
      ScopedLock hold(cs);
      while (produced == taken) cond.sleep(cs);
      taken = produced;
      consumed = taken;
    }
  });
  for (int i = 0; i < items; i++) {
    ScopedLock hold(cs);
    produced++;
    cond.wake_all();
  }
  consumer.join();
  EXPECT_EQ(consumed, items);
}

TEST(ThreadsSync, PriorityAffinityAndProcessorCountAreUsable) {
  EXPECT_GE(processor_count(), 1);
  std::thread t([] {
    set_current_thread_priority(ThreadPriority::AboveNormal);
    set_current_thread_priority(ThreadPriority::BelowNormal);
    set_current_thread_affinity(1);
  });
  t.join();
}

}  // namespace
}  // namespace oriel_ns
