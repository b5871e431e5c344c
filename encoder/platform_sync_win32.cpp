// The platform layer on Windows: critical sections, condition variables,
// auto-reset events and threads created through the C runtime.
#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <process.h>

#include "platform_sync.h"

namespace oriel_ns {

namespace {

// NativeStorage reserves pointer-sized words; these asserts stop the build if a Windows object
// outgrows its room.
static_assert(sizeof(CRITICAL_SECTION) <= sizeof(NativeStorage<6>), "CRITICAL_SECTION does not fit");
static_assert(sizeof(CONDITION_VARIABLE) <= sizeof(NativeStorage<1>), "CONDITION_VARIABLE does not fit");

// Treats the storage's words as the Windows object; the array of void pointers gives it pointer
// alignment.
template <typename T, int Words>
T *native(NativeStorage<Words> &storage) {
  return reinterpret_cast<T *>(storage.words);
}

int windows_priority(ThreadPriority priority) {
  static const int levels[] = {THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_NORMAL,
                               THREAD_PRIORITY_ABOVE_NORMAL};
  return levels[static_cast<int>(priority)];
}

}  // namespace

// The critical section lives inside the object, which cannot be copied, so its address stays fixed
// from initialisation to deletion.
CriticalSection::CriticalSection() { InitializeCriticalSection(native<CRITICAL_SECTION>(native_)); }
CriticalSection::~CriticalSection() { DeleteCriticalSection(native<CRITICAL_SECTION>(native_)); }
void CriticalSection::lock() { EnterCriticalSection(native<CRITICAL_SECTION>(native_)); }
void CriticalSection::unlock() { LeaveCriticalSection(native<CRITICAL_SECTION>(native_)); }

ConditionVariable::ConditionVariable() { InitializeConditionVariable(native<CONDITION_VARIABLE>(native_)); }
ConditionVariable::~ConditionVariable() = default;  // Windows has nothing to free

void ConditionVariable::sleep(CriticalSection &cs) {
  SleepConditionVariableCS(native<CONDITION_VARIABLE>(native_), native<CRITICAL_SECTION>(cs.native_), INFINITE);
}

void ConditionVariable::wake_all() { WakeAllConditionVariable(native<CONDITION_VARIABLE>(native_)); }

// The first FALSE makes the event auto-reset and the second makes it start unsignalled; handle_ is
// null when creation fails, and the destructor then closes nothing.
AutoResetEvent::AutoResetEvent() : handle_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

AutoResetEvent::~AutoResetEvent() {
  if (handle_) CloseHandle(handle_);
}

void AutoResetEvent::signal() { SetEvent(handle_); }
void AutoResetEvent::wait() { WaitForSingleObject(handle_, INFINITE); }

// A thread that was started and never joined has its handle closed without waiting, and it keeps
// running.
NativeThread::~NativeThread() {
  if (handle_) CloseHandle(handle_);
}

// entry_ and arg_ are read through the NativeThread object itself, so that object must stay alive
// at least until the new thread has read them.
unsigned __stdcall NativeThread::thread_entry(void *self) {
  const NativeThread *thread = static_cast<NativeThread *>(self);
  thread->entry_(thread->arg_);
  return 0;
}

// Created suspended, so that the thread runs its first instruction at its
// priority.
bool NativeThread::start(void (*entry)(void *), void *arg, ThreadPriority priority) {
  // Stored before the thread is created, so the suspended thread finds them when it is resumed.
  entry_ = entry;
  arg_ = arg;
  // _beginthreadex returns 0 on failure; in that case handle_ stays null and started() returns
  // false.
  const uintptr_t handle = _beginthreadex(nullptr, 0, thread_entry, this, CREATE_SUSPENDED, nullptr);
  if (!handle) return false;
  handle_ = reinterpret_cast<void *>(handle);
  // The priority is applied while the thread is still suspended, so that no code runs at the
  // default level.
  SetThreadPriority(handle_, windows_priority(priority));
  ResumeThread(handle_);
  return true;
}

bool NativeThread::started() const { return handle_ != nullptr; }

void NativeThread::join() {
  if (!handle_) return;
  WaitForSingleObject(handle_, INFINITE);
  CloseHandle(handle_);
  // Clearing the handle makes a second join and the destructor do nothing, and makes started()
  // return false.
  handle_ = nullptr;
}

void set_current_thread_priority(ThreadPriority priority) {
  SetThreadPriority(GetCurrentThread(), windows_priority(priority));
}

void set_current_thread_affinity(uint64_t mask) {
  SetThreadAffinityMask(GetCurrentThread(), static_cast<DWORD_PTR>(mask));
}

int processor_count() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

void thread_yield() { Sleep(0); }

}  // namespace oriel_ns

#endif
