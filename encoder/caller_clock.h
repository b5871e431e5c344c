// The caller's clock as its time stamps drive it under vfr: the time each
// picture is given to be sent in.
//
// What it holds, over any order of stamps: the time given up to a picture is
// never more than the advance of the highest stamp so far plus the spans of
// the restarts it has confirmed (stamps that stayed behind the highest for
// longer than the clock's longest step), each span counted once. A picture
// that adds no time is weighed as a frame and gives none (still). Where a
// restart cannot yet be told from stale pictures that will return to the
// clock, it gives too little rather than twice: a restarted clock's first
// longest step is given no time.
#ifndef ORIEL_CALLER_CLOCK_H
#define ORIEL_CALLER_CLOCK_H

#include <cstdint>

namespace oriel_ns {

// A stamp past the highest is given what is new, less what the stamps behind
// the highest were given since it was reached. Stamps behind it (a capture
// queue's stale picture, swapped neighbours, a run from a lagging source, a
// clock started anew) are given nothing while they run; a run that goes on
// in steps of the clock for longer than its longest step is a restart, whose
// steps are given from then on. Stamps behind a restart's clock run on it
// the same way.
struct CallerClock {
  int64_t highest = 0;
  int64_t given_behind = 0;  // half ticks given to stamps behind the highest since it was reached
  bool restarted = false;    // a run behind the highest was confirmed as the clock started anew
  int64_t restart_last = 0;  // the highest stamp of that clock
  bool behind = false;       // a run of stamps behind the clock, not confirmed
  int64_t behind_start = 0;  // its first stamp
  int64_t behind_last = 0;   // its highest stamp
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
// frame and longest_step (the clock's longest step: a longer one forward is
// a jump, not the clock going on; a run behind that lasts longer is a
// restart) in half ticks.
ClockStep caller_clock_advance(CallerClock &clock, int64_t pts, int64_t frame, int64_t longest_step);

}  // namespace oriel_ns

#endif
