// The start times of the children running now, and how many of them are
// young (started at or after a threshold that only moves forward). The
// admission asks that count at every start and end of a child, under its
// lock; walking hundreds of young children each time showed in the
// processors' profile (bench/README.md, "Counting the young children").
// Children start in time order, so the boundary between old and young
// moves forward only, and each child crosses it once.
#pragma once

#include <cstddef>
#include <list>
#include <optional>

#include "base/clock.h"

namespace packager {

class StartTimes {
 public:
  // A running child's start time in the list, from Add until Remove.
  using Entry = std::list<MonotonicClock::time_point>::iterator;

  // A child started at `at`, no earlier than any child added before.
  Entry Add(MonotonicClock::time_point at);
  // The child at `entry` has ended.
  void Remove(Entry entry);

  size_t running() const { return times_.size(); }
  // Children started at or after `threshold`. A threshold earlier than one
  // asked before counts as that one: the young never turn back.
  size_t YoungSince(MonotonicClock::time_point threshold);
  // The start of the oldest of those, if any.
  std::optional<MonotonicClock::time_point> OldestYoungSince(MonotonicClock::time_point threshold);

 private:
  void MoveBoundary(MonotonicClock::time_point threshold);

  std::list<MonotonicClock::time_point> times_;  // in the order they started
  // The first young child (end() when none is); every child before it
  // started strictly earlier.
  Entry first_young_ = times_.end();
  size_t old_ = 0;  // children before first_young_
};

}  // namespace packager
