// Synchronisation and thread-control primitives of the encoder: critical
// section, condition variable, auto-reset event, threads with a priority,
// affinity (best effort), processor count. On Windows they are the system's
// own objects (platform_sync_win32.cpp); elsewhere the C++ standard library
// (platform_sync_std.cpp).
#ifndef ORIEL_PLATFORM_SYNC_H
#define ORIEL_PLATFORM_SYNC_H

#include <cstdint>
#include <mutex>

#ifndef _WIN32
#include <condition_variable>
#include <thread>
#endif

namespace oriel_ns {

#ifdef _WIN32
// Room for a Windows object, so that <windows.h> stays out of the encoder's
// headers; platform_sync_win32.cpp checks that the object fits.
template <int Words>
struct NativeStorage {
  void *words[Words];
};
#endif

// A non-recursive lock; usable with std::lock_guard.
class CriticalSection {
 public:
  CriticalSection();
  ~CriticalSection();
  CriticalSection(const CriticalSection &) = delete;
  CriticalSection &operator=(const CriticalSection &) = delete;
  void lock();
  void unlock();

 private:
  friend class ConditionVariable;
#ifdef _WIN32
  NativeStorage<6> native_;  // CRITICAL_SECTION
#else
  std::mutex mutex_;
#endif
};

using ScopedLock = std::lock_guard<CriticalSection>;

class ConditionVariable {
 public:
  ConditionVariable();
  ~ConditionVariable();
  ConditionVariable(const ConditionVariable &) = delete;
  ConditionVariable &operator=(const ConditionVariable &) = delete;
  // The caller holds `cs`; it is released while sleeping and held again on
  // return. Wake-ups may be spurious: callers re-check their condition.
  void sleep(CriticalSection &cs);
  void wake_all();

 private:
#ifdef _WIN32
  NativeStorage<1> native_;  // CONDITION_VARIABLE
#else
  std::condition_variable_any cond_;
#endif
};

// Created unsignalled. A signal wakes one waiter and is then consumed; a
// signal sent while nobody waits is kept for the next wait.
class AutoResetEvent {
 public:
  AutoResetEvent();
  ~AutoResetEvent();
  AutoResetEvent(const AutoResetEvent &) = delete;
  AutoResetEvent &operator=(const AutoResetEvent &) = delete;
  void signal();
  void wait();

 private:
#ifdef _WIN32
  void *handle_;  // event HANDLE
#else
  std::mutex mutex_;
  std::condition_variable cond_;
  bool signalled_ = false;
#endif
};

enum class ThreadPriority { BelowNormal, Normal, AboveNormal };

// A thread of the system, started at most once and joined at most once.
class NativeThread {
 public:
  NativeThread() = default;
  ~NativeThread();
  NativeThread(const NativeThread &) = delete;
  NativeThread &operator=(const NativeThread &) = delete;
  // Runs entry(arg) on a new thread at the given priority; false when the
  // thread cannot be created.
  bool start(void (*entry)(void *), void *arg, ThreadPriority priority);
  bool started() const;
  // Waits for the thread to end; nothing when it never started.
  void join();

 private:
#ifdef _WIN32
  static unsigned __stdcall thread_entry(void *self);
  void *handle_ = nullptr;  // thread HANDLE
  void (*entry_)(void *) = nullptr;
  void *arg_ = nullptr;
#else
  std::thread thread_;
#endif
};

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
