/*
 * Reads and sets the whole process's scheduling priority as one of three classes, mapped to
 * Windows priority classes or, elsewhere, to the process nice value; reading maps the platform
 * value back to the same three classes.
 */
#include "platform_priority.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#endif

namespace oriel_ns {

#ifdef _WIN32

int32_t process_priority_class() {
  switch (GetPriorityClass(GetCurrentProcess())) {
    case HIGH_PRIORITY_CLASS:
      return kPriorityHigh;
    case REALTIME_PRIORITY_CLASS:
      return kPriorityRealtime;
    // Any other Windows class, above normal and below normal included, reads as normal.
    default:
      return kPriorityNormal;
  }
}

void set_process_priority_class(int32_t priority_class) {
  const DWORD win_class = priority_class == kPriorityRealtime ? REALTIME_PRIORITY_CLASS
                          : priority_class == kPriorityHigh   ? HIGH_PRIORITY_CLASS
                                                              : NORMAL_PRIORITY_CLASS;
  SetPriorityClass(GetCurrentProcess(), win_class);
}

#else

int32_t process_priority_class() {
  const int nice_value = getpriority(PRIO_PROCESS, 0);
  // Example: nice -20 reads as realtime, -10 or -1 as high, and 0 or any positive value as normal,
  // so a successful set reads back as the class that was set.
  return nice_value <= -20 ? kPriorityRealtime : nice_value < 0 ? kPriorityHigh : kPriorityNormal;
}

// Best effort: raising the priority needs privileges.
void set_process_priority_class(int32_t priority_class) {
  // Any class other than the two raised ones sets nice 0.
  const int nice_value = priority_class == kPriorityRealtime ? -20 : priority_class == kPriorityHigh ? -10 : 0;
  (void)setpriority(PRIO_PROCESS, 0, nice_value);
}

#endif

}  // namespace oriel_ns
