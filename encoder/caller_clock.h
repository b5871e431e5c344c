// The caller's clock as its time stamps drive it under vfr: the time each
// picture is given to be sent in.
#ifndef ORIEL_CALLER_CLOCK_H
#define ORIEL_CALLER_CLOCK_H

#include <cstdint>

namespace oriel_ns {

// The highest stamp so far, and the stamps since one stepped back from it
// (a capture queue's stale picture, swapped neighbours, a clock restarted):
// what they were given is taken off the time up to the next stamp that
// passes the highest, so that a span of the clock is given once.
struct CallerClock {
  int64_t highest = 0;
  bool behind = false;        // a stamp stepped back from the highest and none has passed it since
  int64_t behind_start = 0;   // the stamp that stepped back
  int64_t behind_last = 0;    // the highest stamp since it
  int64_t behind_given = 0;   // half ticks given to the stamps since it
};

// What the clock gives a picture.
struct ClockStep {
  int64_t duration;  // half ticks
  bool still;        // no time on the clock: the duration is a frame's, for its weight only
};

// Twice the distance of two time stamps; saturated, since stamps may lie
// anywhere in the 64-bit range.
int64_t half_ticks_between(int64_t from, int64_t to);

// Moves the clock on by a picture stamped pts and says what it gives it;
// frame and longest_step (the clock's longest step, beyond which it is
// taken as restarted) in half ticks.
ClockStep caller_clock_advance(CallerClock &clock, int64_t pts, int64_t frame, int64_t longest_step);

}  // namespace oriel_ns

#endif
