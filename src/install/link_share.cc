#include "install/link_share.h"

namespace packager {

std::optional<LinkShare::Turn> LinkShare::Wait(std::stop_token stop) {
  if (stop.stop_requested()) return std::nullopt;
  std::unique_lock<std::mutex> lock(mutex_);
  if (!released_.wait(lock, stop, [&] { return turns_ == 0 || in_use_ < turns_; })) return std::nullopt;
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
