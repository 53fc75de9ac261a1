#include "children/child_admission.h"

#include <sched.h>

#include <iterator>

namespace packager {

ChildAdmission::Ticket::~Ticket() {
  if (owner_) owner_->Release(place_);
}

std::optional<ChildAdmission::Ticket> ChildAdmission::Admit(std::stop_token stop) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop.stop_requested()) {
    const MonotonicClock::time_point now = MonotonicClock::now();
    auto first_young = started_.lower_bound(now - settle_);
    if (limit_ == 0 || static_cast<size_t>(std::distance(first_young, started_.end())) < limit_) {
      return Ticket(this, started_.insert(now));
    }
    // Full: wait for a child to end, for the oldest young one to settle,
    // or for the stop.
    const uint64_t seen = releases_;
    changed_.wait_until(lock, stop, *first_young + settle_, [&] { return releases_ != seen; });
  }
  return std::nullopt;
}

void ChildAdmission::Release(std::multiset<MonotonicClock::time_point>::iterator place) {
  std::lock_guard<std::mutex> lock(mutex_);
  started_.erase(place);
  ++releases_;
  changed_.notify_all();
}

namespace {

#ifndef PACKAGER_CHILDREN_PER_PROCESSOR
#define PACKAGER_CHILDREN_PER_PROCESSOR 8
#endif
// Set by the build; 0 only in builds that measure the run without pacing.
constexpr size_t kChildrenPerProcessor = PACKAGER_CHILDREN_PER_PROCESSOR;
#ifndef PACKAGER_CHILD_SETTLE_SECONDS
#define PACKAGER_CHILD_SETTLE_SECONDS 10
#endif
// Set by the build; other values only in builds that measure the pacing.
constexpr std::chrono::seconds kChildSettleTime(PACKAGER_CHILD_SETTLE_SECONDS);

size_t UsableProcessors() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  return 1;
}

}  // namespace

ChildAdmission& ProcessChildAdmission() {
  static ChildAdmission admission(kChildrenPerProcessor * UsableProcessors(), kChildSettleTime);
  return admission;
}

}  // namespace packager
