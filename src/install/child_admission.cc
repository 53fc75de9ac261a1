#include "install/child_admission.h"

#include <sched.h>

#include <iterator>

namespace packager {

ChildAdmission::Ticket::~Ticket() {
  if (owner_) owner_->Release(place_);
}

std::optional<ChildAdmission::Ticket> ChildAdmission::Admit(std::stop_token stop) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop.stop_requested()) {
    const Clock::time_point now = Clock::now();
    auto first_young = started_.lower_bound(now - settle_);
    if (static_cast<size_t>(std::distance(first_young, started_.end())) < limit_) {
      return Ticket(this, started_.insert(now));
    }
    // Full: wait for a child to end, for the oldest young one to settle,
    // or for the stop.
    const uint64_t seen = releases_;
    changed_.wait_until(lock, stop, *first_young + settle_, [&] { return releases_ != seen; });
  }
  return std::nullopt;
}

void ChildAdmission::Release(std::multiset<Clock::time_point>::iterator place) {
  std::lock_guard<std::mutex> lock(mutex_);
  started_.erase(place);
  ++releases_;
  changed_.notify_all();
}

namespace {

size_t UsableProcessors() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  return 1;
}

}  // namespace

ChildAdmission& ProcessChildAdmission() {
  static ChildAdmission admission(8 * UsableProcessors(), std::chrono::seconds(10));
  return admission;
}

}  // namespace packager
