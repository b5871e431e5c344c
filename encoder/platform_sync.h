// Synchronisation and thread-control primitives of the encoder, over the C++
// standard library: critical section, condition variable, auto-reset event,
// thread priority and affinity (best effort), processor count.
#ifndef ORIEL_PLATFORM_SYNC_H
#define ORIEL_PLATFORM_SYNC_H

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace oriel_ns {

// A non-recursive lock; usable with std::lock_guard.
class CriticalSection {
 public:
  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

using ScopedLock = std::lock_guard<CriticalSection>;

class ConditionVariable {
 public:
  // The caller holds `cs`; it is released while sleeping and held again on
  // return. Wake-ups may be spurious: callers re-check their condition.
  void sleep(CriticalSection &cs) { cond_.wait(cs); }
  void wake_all() { cond_.notify_all(); }

 private:
  std::condition_variable_any cond_;
};

// Created unsignalled. A signal wakes one waiter and is then consumed; a
// signal sent while nobody waits is kept for the next wait.
class AutoResetEvent {
 public:
  void signal();
  void wait();

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  bool signalled_ = false;
};

enum class ThreadPriority { BelowNormal, Normal, AboveNormal };

// Both act on the calling thread and are best effort: a refusal by the
// system (raising the priority needs privileges on Linux) is ignored.
void set_current_thread_priority(ThreadPriority priority);
void set_current_thread_affinity(uint64_t mask);

// Logical processors of the machine, at least 1.
int processor_count();

// Gives the rest of the time slice to other threads (a zero-length sleep).
void thread_yield();

}  // namespace oriel_ns

#endif
