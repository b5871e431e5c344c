#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "encoder/caller_clock.h"

namespace oriel_ns {
namespace {

// Twice the distance of two stamps, saturated at the top of the range.
int64_t half_ticks(int64_t from, int64_t to) {
  int64_t ticks, twice;
  if (__builtin_sub_overflow(to, from, &ticks) || __builtin_mul_overflow(ticks, 2, &twice)) return INT64_MAX;
  return twice;
}

void add_saturating(int64_t &sum, int64_t more) {
  if (__builtin_add_overflow(sum, more, &sum)) sum = INT64_MAX;
}

// Single patterns on a millisecond clock: what each stamp after the first
// is given, in ms (0: still, a frame's weight and no time).
TEST(CallerClock, SinglePatternsGiveEachSpanOnce) {
  struct Case {
    const char *what;
    int64_t frame_ms;  // the longest step is a second
    std::vector<int64_t> stamps, given;
  };
  const std::vector<Case> cases = {
      // A capture queue's old picture, then a stamp at or just below the
      // highest: the stamps behind give no time, the next past the highest
      // what is new. The clock spans 160, 200, 160 and 240 ms.
      {"stale 1.5 s, then the highest again", 40, {0, 40, 80, -1420, 80, 120, 160}, {40, 40, 0, 0, 40, 40}},
      {"stale 1.5 s, then a neighbour", 40, {0, 40, 80, 120, -1380, 100, 160, 200}, {40, 40, 40, 0, 0, 40, 40}},
      {"stale 3 s, then a tick below the highest", 40, {4000, 4040, 4080, 1080, 4079, 4120, 4160},
       {40, 40, 0, 0, 40, 40}},
      {"stale 0.9 s, then the highest again", 40, {1000, 1040, 1080, 1120, 1160, 260, 1160, 1200, 1240},
       {40, 40, 40, 40, 0, 0, 40, 40}},
      // A run behind the highest lasting longer than the bound is a restart
      // and is given its steps from then on; when the old clock comes back,
      // its step less what the run was given.
      {"a run of 2 s 2.5 s behind, then the old clock", 500, {0, 500, 1000, -1000, -500, 0, 500, 3500, 4000},
       {500, 500, 0, 0, 0, 500, 2000, 500}},
      // A repeat inside a restarted clock adds no time: a step of none is
      // no step.
      {"a restart, then a repeat on it", 500, {0, 500, 1000, -3000, -2500, -2000, -1500, -1500, -1000},
       {500, 500, 0, 0, 0, 500, 0, 500}},
      // Swapped neighbours in a restart's first second stay in its run: how
      // far back they step is measured from the run's last stamp, not from
      // the highest, so the restart is confirmed on time.
      {"a restart with swapped neighbours", 500, {0, 500, 1000, -2000, -1000, -1500, -500, 0},
       {500, 500, 0, 0, 0, 500, 500}},
      // A clock that really restarts is given nothing in its first second
      // (the run may yet return), then its steps; past the old highest it is
      // given what is new less what it was given behind it.
      {"a restart 2.5 s back for good", 500, {0, 500, 1000, -1000, -500, 0, 500, 1000, 1500, 2000},
       {500, 500, 0, 0, 0, 500, 500, 0, 500}},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(c.given.size() + 1, c.stamps.size()) << c.what;
    const int64_t frame = 2 * c.frame_ms, longest = 2 * std::max<int64_t>(1000, c.frame_ms);
    CallerClock clock{c.stamps[0]};
    std::vector<int64_t> given;
    for (size_t i = 1; i < c.stamps.size(); i++) {
      const ClockStep step = caller_clock_advance(clock, c.stamps[i], frame, longest);
      if (step.still) {
        EXPECT_EQ(step.duration, frame) << c.what << ", stamp " << i;
      } else {
        EXPECT_GT(step.duration, 0) << c.what << ", stamp " << i;
      }
      given.push_back(step.still ? 0 : step.duration / 2);
    }
    EXPECT_EQ(given, c.given) << c.what;
  }
}

// A stamp sequence with its clock.
struct Stamps {
  int64_t per_second, frame, longest;  // ticks
  std::vector<int64_t> pts;

  std::string describe() const {
    std::ostringstream out;
    out << per_second << " ticks a second, a frame " << frame << ", the longest step " << longest << ":";
    for (int64_t p : pts) out << " " << p;
    return out.str();
  }
};

int64_t saturated(int64_t a, int64_t b) {
  int64_t sum;
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? INT64_MAX : INT64_MIN;
  return sum;
}

// A caller's stamps with the faults of capture and of hosts: swaps, repeats,
// jitter of a frame or two, stale stamps 0.5 to 3 s behind, alone or in runs
// shorter and longer than a second, each followed by the highest again, a
// neighbour, a tick below it or the next stamp; pauses, and clocks started
// anew for good; time bases from ms to ns, from anywhere in the range.
Stamps random_stamps(std::mt19937_64 &rng) {
  auto pick = [&rng](uint64_t n) { return int64_t(rng() % n); };
  static const int64_t kPerSecond[] = {1000, 48000, 90000, 1000000, 1000000000};
  static const double kFps[] = {30, 25, 60, 15, 30000.0 / 1001, 0.5};
  Stamps s;
  s.per_second = kPerSecond[pick(5)];
  const double fps = kFps[pick(6)];
  s.frame = std::max<int64_t>(1, std::llround(double(s.per_second) / fps));
  s.longest = std::max(s.per_second, s.frame);
  const size_t count = size_t(40 + pick(200));
  const int64_t span = s.frame * int64_t(count);
  const int64_t starts[] = {0, pick(1000000) - 500000, INT64_MAX - pick(uint64_t(span)),
                            INT64_MIN + pick(uint64_t(span)), INT64_MAX - pick(5)};
  int64_t t = starts[pick(5)];  // the picture's own time
  int64_t highest = INT64_MIN;
  auto emit = [&](int64_t pts) {
    s.pts.push_back(pts);
    highest = std::max(highest, pts);
  };
  auto seconds = [&](int64_t from_ms, int64_t to_ms) {
    return (from_ms + pick(uint64_t(to_ms - from_ms + 1))) * s.per_second / 1000;
  };
  auto then = [&] {
    const int64_t after[] = {highest, saturated(highest, -1), saturated(highest, -s.frame), t};
    emit(after[pick(4)]);
  };
  while (s.pts.size() < count) {
    const int64_t event = pick(100);
    if (event < 45) {
      emit(t);
    } else if (event < 50 && !s.pts.empty()) {
      emit(s.pts.back());
    } else if (event < 55) {
      emit(saturated(t, s.frame));
      emit(t);
      t = saturated(t, s.frame);
    } else if (event < 65) {
      emit(saturated(t, (pick(5) - 2) * s.frame));
    } else if (event < 75) {
      emit(saturated(t, -seconds(500, 3000)));
      t = saturated(t, s.frame);
      then();
    } else if (event < 85) {
      const int64_t behind = seconds(500, 3000);
      const int64_t run = std::max<int64_t>(1, seconds(300, 2000) / s.frame);
      for (int64_t i = 0; i < run; i++, t = saturated(t, s.frame)) emit(saturated(t, -behind));
      then();
    } else if (event < 90) {
      t = saturated(t, -seconds(1200, 100000));
      emit(t);
    } else if (event < 93) {
      t = saturated(t, seconds(1000, 5000));
      emit(t);
    } else {
      emit(saturated(t, pick(3) - 1));
    }
    t = saturated(t, s.frame);
  }
  s.pts.resize(count);
  return s;
}

// Whether the stamps behind the highest that end at the last of them went on
// in steps of the clock (none further than the longest step from the highest
// of them so far) for longer than the longest step: a restart's evidence.
bool ran_longer_than_the_bound(const std::vector<int64_t> &behind, int64_t longest) {
  const int64_t last = behind.back();
  for (size_t k = behind.size(); k-- > 0;) {
    int64_t top = behind[k];
    bool steps = true;
    for (size_t j = k + 1; j < behind.size() && steps; j++) {
      steps = half_ticks(top, behind[j]) <= longest && half_ticks(behind[j], top) <= longest;
      top = std::max(top, behind[j]);
    }
    if (steps && half_ticks(behind[k], last) > longest) return true;
  }
  return false;
}

// Over any stamps, the time given up to a picture is never more than the
// advance of the highest stamp so far plus the spans of the restarts the
// clock confirmed, each counted once; a restart is confirmed only by stamps
// that went on behind the highest for longer than the bound; a picture that
// adds no time is weighed as a frame.
TEST(CallerClock, RandomStampsNeverGiveASpanTwice) {
  std::mt19937_64 rng(20261216);
  int failures = 0;
  for (int sequence = 0; sequence < 4000 && failures == 0; sequence++) {
    const Stamps s = random_stamps(rng);
    const int64_t frame = 2 * s.frame, longest = 2 * s.longest;
    CallerClock clock{s.pts[0]};
    int64_t highest = s.pts[0], given = 0, restart_spans = 0;
    std::vector<int64_t> behind;  // the stamps since the highest was reached
    bool restarted = false;
    int64_t restart_last = 0;  // the highest stamp given time behind the highest
    for (size_t i = 1; i < s.pts.size() && failures == 0; i++) {
      const int64_t pts = s.pts[i];
      const ClockStep step = caller_clock_advance(clock, pts, frame, longest);
      std::string fault;
      if (step.still ? step.duration != frame : step.duration <= 0) fault = "a step that is not a frame's weight or time";
      if (pts > highest) {
        highest = pts;
        behind.clear();
        restarted = false;
      } else {
        behind.push_back(pts);
        if (!step.still && (!restarted || pts <= restart_last)) {
          if (!ran_longer_than_the_bound(behind, longest)) fault = "time given behind the highest without a restart";
          // Counted from the lowest stamp behind: more than any restart's span.
          add_saturating(restart_spans, half_ticks(*std::min_element(behind.begin(), behind.end()), pts));
        } else if (!step.still) {
          add_saturating(restart_spans, half_ticks(restart_last, pts));
        }
        if (!step.still) restarted = true, restart_last = pts;
      }
      if (!step.still) add_saturating(given, step.duration);
      int64_t allowed = half_ticks(s.pts[0], highest);
      add_saturating(allowed, restart_spans);
      if (given > allowed) fault = "more time than the clock spans";
      if (!fault.empty()) {
        failures++;
        ADD_FAILURE() << fault << " at stamp " << i << " (given " << given << ", allowed " << allowed
                      << " half ticks)\n"
                      << s.describe();
      }
    }
  }
}

}  // namespace
}  // namespace oriel_ns
