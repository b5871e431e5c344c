// The process's priority class: the Windows classes, or a nice value
// elsewhere.
#ifndef ORIEL_PLATFORM_PRIORITY_H
#define ORIEL_PLATFORM_PRIORITY_H

#include <cstdint>

namespace oriel_ns {

// The classes, as the priority index of the tool block selects them.
constexpr int32_t kPriorityNormal = 32;
constexpr int32_t kPriorityHigh = 128;
constexpr int32_t kPriorityRealtime = 256;

int32_t process_priority_class();
void set_process_priority_class(int32_t priority_class);

}  // namespace oriel_ns

#endif
