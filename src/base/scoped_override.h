// Replaces a process-wide setting for the life of a scope and puts the old
// value back afterwards: how tests swap in a fake runner, a language or
// other settings that the executable fixes at start-up.
#pragma once

#include <utility>

namespace packager {

template <typename T>
class ScopedOverride {
 public:
  ScopedOverride(T& slot, T value) : slot_(slot), previous_(std::exchange(slot, std::move(value))) {}
  ~ScopedOverride() { slot_ = std::move(previous_); }
  ScopedOverride(const ScopedOverride&) = delete;
  ScopedOverride& operator=(const ScopedOverride&) = delete;

 private:
  T& slot_;
  T previous_;
};

}  // namespace packager
