#include "install/child_admission.h"

#include <sched.h>

#include <iterator>

namespace packager {

ChildAdmission::Ticket::~Ticket() {
  if (owner_) owner_->Release(place_);
}

ChildAdmission::Ticket ChildAdmission::Admit() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    const Clock::time_point now = Clock::now();
    auto first_young = started_.lower_bound(now - settle_);
    if (static_cast<size_t>(std::distance(first_young, started_.end())) < limit_) {
      return Ticket(this, started_.insert(now));
    }
    // Full: wait for a child to end or for the oldest young one to settle.
    changed_.wait_until(lock, *first_young + settle_);
  }
}

void ChildAdmission::Release(std::multiset<Clock::time_point>::iterator place) {
  std::lock_guard<std::mutex> lock(mutex_);
  started_.erase(place);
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
