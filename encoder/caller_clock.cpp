#include "encoder/caller_clock.h"

#include <algorithm>
#include <cstdint>

#include "encoder/ratecontrol.h"

namespace oriel_ns {

int64_t half_ticks_between(int64_t from, int64_t to) {
  int64_t ticks;
  if (__builtin_sub_overflow(to, from, &ticks)) ticks = to > from ? INT64_MAX : INT64_MIN;
  return half_ticks_of_ticks(std::clamp<int64_t>(ticks, INT64_MIN / 2, INT64_MAX / 2));
}

ClockStep caller_clock_advance(CallerClock &clock, int64_t pts, int64_t frame, int64_t longest_step) {
  if (pts > clock.highest) {
    // Only what is new, less what the stamps behind it were given of it: a
    // stale picture's frame, or the time back up to it after a step back.
    const int64_t step = half_ticks_between(clock.highest, pts) - clock.behind_given;
    clock = CallerClock{pts};
    return step > 0 ? ClockStep{step, false} : ClockStep{frame, true};
  }
  if (clock.behind && pts > clock.behind_last) {
    // Behind the highest, moving on from the stamps before it: a clock that
    // stepped back and goes on is given its time, whether it comes back or
    // not; once it has run longer than a step of the old one, it is the clock.
    const int64_t step = half_ticks_between(clock.behind_last, pts);
    clock.behind_last = pts;
    if (__builtin_add_overflow(clock.behind_given, step, &clock.behind_given)) clock.behind_given = INT64_MAX;
    if (half_ticks_between(clock.behind_start, pts) > longest_step) clock = CallerClock{pts};
    return {step, false};
  }
  // Not moving on. Within the clock's longest step (a repeat, neighbours
  // swapped, capture jitter) the picture shares the clock's instant; further
  // back it may be a restarted clock, and is given a frame.
  const int64_t last = clock.behind ? clock.behind_last : clock.highest;
  const bool still = half_ticks_between(pts, last) <= longest_step;
  if (pts < last) {
    clock.behind = true;
    clock.behind_start = clock.behind_last = pts;
  }
  if (!still && __builtin_add_overflow(clock.behind_given, frame, &clock.behind_given))
    clock.behind_given = INT64_MAX;
  return {frame, still};
}

}  // namespace oriel_ns
