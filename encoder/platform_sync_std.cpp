// The platform layer over the C++ standard library, with Linux calls for
// thread priority and affinity.
#ifndef _WIN32

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <system_error>

#include "platform_sync.h"

namespace oriel_ns {

CriticalSection::CriticalSection() = default;
CriticalSection::~CriticalSection() = default;
void CriticalSection::lock() { mutex_.lock(); }
void CriticalSection::unlock() { mutex_.unlock(); }

ConditionVariable::ConditionVariable() = default;
ConditionVariable::~ConditionVariable() = default;
// The friend declaration gives access to the std::mutex inside cs; condition_variable_any unlocks
// it while sleeping and locks it again before returning.
void ConditionVariable::sleep(CriticalSection &cs) { cond_.wait(cs.mutex_); }
void ConditionVariable::wake_all() { cond_.notify_all(); }

AutoResetEvent::AutoResetEvent() = default;
AutoResetEvent::~AutoResetEvent() = default;

void AutoResetEvent::signal() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    signalled_ = true;
  }
  cond_.notify_one();
}

void AutoResetEvent::wait() {
  std::unique_lock<std::mutex> hold(mutex_);
  // The predicate puts spurious wake-ups back to sleep; a flag already set returns at once, and
  // clearing it afterwards consumes the signal.
  cond_.wait(hold, [this] { return signalled_; });
  signalled_ = false;
}

NativeThread::~NativeThread() {
  // Detaching keeps std::thread's destructor from calling std::terminate on a thread that was
  // never joined; the thread runs on, so whatever arg points to must outlive it.
  if (thread_.joinable()) thread_.detach();
}

bool NativeThread::start(void (*entry)(void *), void *arg, ThreadPriority priority) {
  try {
    thread_ = std::thread([entry, arg, priority] {
      // Set from inside the new thread, because set_current_thread_priority acts only on the
      // calling thread; entry runs after the change has been attempted.
      set_current_thread_priority(priority);
      entry(arg);
    });
  } catch (const std::system_error &) {
    return false;
  }
  return true;
}

// A thread stops being joinable after join, so started() turns false again once joined.
bool NativeThread::started() const { return thread_.joinable(); }

void NativeThread::join() {
  if (thread_.joinable()) thread_.join();
}

// Linux schedules threads by their own nice value.
void set_current_thread_priority(ThreadPriority priority) {
  static const int nice_values[] = {1, 0, -1};
  const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice_values[static_cast<int>(priority)]);
}

void set_current_thread_affinity(uint64_t mask) {
  cpu_set_t set;
  CPU_ZERO(&set);
  // CPUs beyond the 64 mask bits or CPU_SETSIZE cannot be named. Example: mask 0x5 allows CPUs 0
  // and 2.
  for (int cpu = 0; cpu < 64 && cpu < CPU_SETSIZE; cpu++)
    if (mask >> cpu & 1) CPU_SET(cpu, &set);
  pthread_setaffinity_np(pthread_self(), sizeof(set), &set);
}

int processor_count() {
  const unsigned n = std::thread::hardware_concurrency();
  // hardware_concurrency returns 0 when the count is unknown; 1 is reported then.
  return n > 0 ? static_cast<int>(n) : 1;
}

void thread_yield() { std::this_thread::yield(); }

}  // namespace oriel_ns

#endif
