#include "install/link_share.h"

namespace packager {

std::optional<LinkShare::Turn> LinkShare::Wait(std::stop_token stop) {
  std::unique_lock<std::mutex> lock(mutex_);
  const bool turn_free = released_.wait(lock, stop, [&] { return turns_ == 0 || in_use_ < turns_; });
  // On a stop the wait returns whether a turn is free; none is taken then.
  if (!turn_free || stop.stop_requested()) return std::nullopt;
  ++in_use_;
  return Turn(this);
}

LinkShare::Turn::~Turn() {
  if (share_) share_->Release();
}

void LinkShare::Release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    --in_use_;
  }
  released_.notify_one();
}

}  // namespace packager
