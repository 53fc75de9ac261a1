// A bound: at most so many holders at once, and a wait for room that the
// run's stop ends at once. The turns on the link are one
// (install/link_share.h); any other bound of a run is one too, taken in
// the order DEVELOPING.md ("The order of a peer's waits") gives the bounds
// of a peer.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <stop_token>

namespace packager {

class Bound {
 public:
  // `most` holders at once; 0 for no bound.
  explicit Bound(size_t most) : most_(most) {}
  Bound(const Bound&) = delete;
  Bound& operator=(const Bound&) = delete;

  // Room held, given back when it goes.
  class [[nodiscard]] Hold {
   public:
    Hold(Hold&& other) noexcept : bound_(other.bound_) { other.bound_ = nullptr; }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    Hold& operator=(Hold&&) = delete;
    ~Hold();

   private:
    friend class Bound;
    explicit Hold(Bound* bound) : bound_(bound) {}
    Bound* bound_;
  };

  // Waits until fewer than the most hold; nothing once `stop` is
  // requested, at once, also while waiting.
  std::optional<Hold> Wait(std::stop_token stop);

  // Moves the most (0: no bound); more room wakes the waiters.
  void SetMost(size_t most);

  size_t most() const;
  size_t waiting() const;

 private:
  void Release();

  mutable std::mutex mutex_;
  std::condition_variable_any released_;
  size_t most_;
  size_t held_ = 0;
  size_t waiting_ = 0;
};

}  // namespace packager
