#include "install/link_share.h"

#include <algorithm>

namespace packager {
namespace {

// A window's copies: half of those begun, eight at the most. Those that
// end first are the quicker half, at every number of turns alike.
constexpr size_t kMostCopiesAWindow = 8;

double Median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

}  // namespace

LinkShare::LinkShare(size_t turns, bool follows)
    : follows_(follows && turns > 0), least_(turns), turns_(turns) {
  state_.turns = turns;
}

LinkShare::Copy LinkShare::BeginCopy(uint64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  Copy copy{bytes, ++moving_, generation_, MonotonicClock::now()};
  if (!follows_) return copy;
  if (bytes > largest_) {
    // A larger file: the window starts again with its copies.
    largest_ = bytes;
    begun_ = 0;
    times_.clear();
    in_flight_.clear();
  }
  if (bytes == largest_) ++begun_;
  return copy;
}

void LinkShare::Copied(const Copy& copy) {
  const MonotonicClock::duration took = MonotonicClock::now() - copy.started;
  std::lock_guard<std::mutex> lock(mutex_);
  --moving_;
  last_copy_time_ = took;
  if (!follows_ || copy.generation != generation_ || copy.bytes != largest_) return;
  times_.push_back(std::chrono::duration<double>(took).count());
  in_flight_.push_back(static_cast<double>(copy.in_flight));
  if (times_.size() < std::min(kMostCopiesAWindow, (begun_ + 1) / 2)) return;
  CopyWindow window{largest_, std::chrono::duration<double>(Median(times_)), Median(in_flight_)};
  const LinkTurnsState next = NextTurns(state_, window, turns_.waiting() > 0, {.least = least_});
  const bool moved = next.turns != state_.turns;
  state_ = next;
  // Every window after a move is of the copies begun since; more turns
  // wake the peers waiting.
  if (moved) {
    turns_.SetMost(state_.turns);
    ++generation_;
    begun_ = 0;
  }
  times_.clear();
  in_flight_.clear();
}

size_t LinkShare::waiting() const { return turns_.waiting(); }

void LinkShare::NotCopied(const Copy&) {
  std::lock_guard<std::mutex> lock(mutex_);
  --moving_;
}

std::optional<MonotonicClock::duration> LinkShare::last_copy_time() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_copy_time_;
}

size_t LinkShare::turns() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_.turns;
}

}  // namespace packager
