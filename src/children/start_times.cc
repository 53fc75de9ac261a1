#include "children/start_times.h"

namespace packager {

StartTimes::Entry StartTimes::Add(MonotonicClock::time_point at) {
  const Entry entry = times_.insert(times_.end(), at);
  if (first_young_ == times_.end()) first_young_ = entry;
  return entry;
}

void StartTimes::Remove(Entry entry) {
  if (entry == first_young_) {
    first_young_ = times_.erase(entry);
    return;
  }
  // Every child before the boundary started strictly earlier than the one
  // on it, so an earlier start is an old child.
  if (first_young_ == times_.end() || *entry < *first_young_) --old_;
  times_.erase(entry);
}

void StartTimes::MoveBoundary(MonotonicClock::time_point threshold) {
  while (first_young_ != times_.end() && *first_young_ < threshold) {
    ++first_young_;
    ++old_;
  }
}

size_t StartTimes::YoungSince(MonotonicClock::time_point threshold) {
  MoveBoundary(threshold);
  return times_.size() - old_;
}

std::optional<MonotonicClock::time_point> StartTimes::OldestYoungSince(MonotonicClock::time_point threshold) {
  MoveBoundary(threshold);
  if (first_young_ == times_.end()) return std::nullopt;
  return *first_young_;
}

}  // namespace packager
