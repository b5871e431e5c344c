/*
 * Provides an auto-reset event built from a mutex, a condition variable and a flag, plus
 * per-thread priority, CPU affinity, processor count and yield for the calling thread, through
 * Windows or Linux calls.
 */
#include "platform_sync.h"

#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace oriel_ns {

void AutoResetEvent::signal() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    signalled_ = true;
  }
  // Notifying after the lock is released lets the woken waiter take the mutex without blocking on
  // the signaller.
  cond_.notify_one();
}

void AutoResetEvent::wait() {
  std::unique_lock<std::mutex> hold(mutex_);
  // The predicate puts a spurious wake-up back to sleep, and a signal sent before the wait is seen
  // at once.
  cond_.wait(hold, [this] { return signalled_; });
  // Clearing the flag under the lock consumes the signal, so one waiter proceeds per signal; two
  // signals sent before any wait count as one.
  signalled_ = false;
}

#ifdef _WIN32

void set_current_thread_priority(ThreadPriority priority) {
  // Indexed in the enum's order: BelowNormal, Normal, AboveNormal.
  static const int levels[] = {THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_NORMAL,
                               THREAD_PRIORITY_ABOVE_NORMAL};
  SetThreadPriority(GetCurrentThread(), levels[static_cast<int>(priority)]);
}

void set_current_thread_affinity(uint64_t mask) {
  SetThreadAffinityMask(GetCurrentThread(), static_cast<DWORD_PTR>(mask));
}

#else

// Linux schedules threads by their own nice value.
void set_current_thread_priority(ThreadPriority priority) {
  static const int nice_values[] = {1, 0, -1};
  // The kernel thread id rather than the process id, so only this thread's nice value changes.
  const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice_values[static_cast<int>(priority)]);
}

void set_current_thread_affinity(uint64_t mask) {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Only the low 64 CPUs can be named. Example: mask 0x5 allows CPUs 0 and 2.
  for (int cpu = 0; cpu < 64 && cpu < CPU_SETSIZE; cpu++)
    if (mask >> cpu & 1) CPU_SET(cpu, &set);
  pthread_setaffinity_np(pthread_self(), sizeof(set), &set);
}

#endif

int processor_count() {
  const unsigned n = std::thread::hardware_concurrency();
  // hardware_concurrency returns 0 when the count is unknown; 1 is reported then.
  return n > 0 ? static_cast<int>(n) : 1;
}

void thread_yield() { std::this_thread::yield(); }

}  // namespace oriel_ns
