#include "encoder/caller_clock.h"

#include <algorithm>
#include <cstdint>

#include "encoder/ratecontrol.h"

namespace oriel_ns {

namespace {

// A step of a clock whose highest stamp is last: forward, by no more than
// its longest step. Further is a jump (back to another clock, or a pause),
// which proves no run of the clock.
bool goes_on(int64_t last, int64_t pts, int64_t longest_step) {
  return pts > last && half_ticks_between(last, pts) <= longest_step;
}

// A step of a confirmed restart: given, and kept to be taken off the next
// step past the highest, which may be the old clock's return.
ClockStep give_behind(CallerClock &clock, int64_t pts, int64_t step) {
  clock.restarted = true;
  clock.restart_last = pts;
  clock.behind = false;
  if (__builtin_add_overflow(clock.given_behind, step, &clock.given_behind)) clock.given_behind = INT64_MAX;
  return {step, false};
}

}  // namespace

int64_t half_ticks_between(int64_t from, int64_t to) {
  int64_t ticks;
  if (__builtin_sub_overflow(to, from, &ticks)) ticks = to > from ? INT64_MAX : INT64_MIN;
  return half_ticks_of_ticks(std::clamp<int64_t>(ticks, INT64_MIN / 2, INT64_MAX / 2));
}

ClockStep caller_clock_advance(CallerClock &clock, int64_t pts, int64_t frame, int64_t longest_step) {
  const ClockStep still{frame, true};
  if (pts > clock.highest) {
    const int64_t step = half_ticks_between(clock.highest, pts) - clock.given_behind;
    clock = CallerClock{pts};
    return step > 0 ? ClockStep{step, false} : still;
  }
  if (clock.restarted && goes_on(clock.restart_last, pts, longest_step))
    return give_behind(clock, pts, half_ticks_between(clock.restart_last, pts));
  if (clock.behind && goes_on(clock.behind_last, pts, longest_step)) {
    const int64_t step = half_ticks_between(clock.behind_last, pts);
    clock.behind_last = pts;
    // Until the run has lasted longer than the longest step it may be stale
    // pictures that return to the clock, which then gives their time.
    if (half_ticks_between(clock.behind_start, pts) <= longest_step) return still;
    return give_behind(clock, pts, step);
  }
  const int64_t top = clock.restarted ? clock.restart_last : clock.highest;
  if (pts == top) {
    clock.behind = false;
    return still;
  }
  // A repeat, a swap or jitter within the run keeps it going; a stamp further
  // back than the longest step, or one that jumps ahead, starts a new one.
  if (clock.behind && pts <= clock.behind_last && half_ticks_between(pts, clock.behind_last) <= longest_step)
    return still;
  clock.behind = true;
  clock.behind_start = clock.behind_last = pts;
  return still;
}

}  // namespace oriel_ns
