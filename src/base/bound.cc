#include "base/bound.h"

namespace packager {

std::optional<Bound::Hold> Bound::Wait(std::stop_token stop) {
  std::unique_lock<std::mutex> lock(mutex_);
  ++waiting_;
  const bool room = released_.wait(lock, stop, [&] { return most_ == 0 || held_ < most_; });
  --waiting_;
  // On a stop the wait returns whether there is room; none is taken then.
  if (!room || stop.stop_requested()) return std::nullopt;
  ++held_;
  return Hold(this);
}

Bound::Hold::~Hold() {
  if (bound_) bound_->Release();
}

void Bound::Release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    --held_;
  }
  released_.notify_one();
}

void Bound::SetMost(size_t most) {
  bool more_room = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    more_room = most == 0 ? most_ != 0 : most_ != 0 && most > most_;
    most_ = most;
  }
  if (more_room) released_.notify_all();
}

size_t Bound::most() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return most_;
}

size_t Bound::waiting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return waiting_;
}

}  // namespace packager
