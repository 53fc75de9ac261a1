#include "install/link_turns_policy.h"

#include <algorithm>

namespace packager {
namespace {

// More turns must move at least this much more to be kept.
constexpr double kWorthwhileGain = 1.25;
// Each move waits for a window of copies to end; at no more than eight
// times a move, peers whose copies waited on the network took two windows
// to reach every peer, a wait the link did not need (bench/README.md, "On
// 15 processors, and pinned to 2 of them").
constexpr size_t kFactors[] = {64, 32, 16, 8, 4, 2};

// Whether a copy at `turns` times the window's turns still ends quickly or
// keeps the safe rate, were the link already full: its time grows with the
// turns.
bool SafeAt(const CopyWindow& window, double factor) {
  const double time = window.median_time.count() * factor;
  if (time <= std::chrono::duration<double>(kQuickCopy).count()) return true;
  return static_cast<double>(window.bytes) / time >= kSafeCopyBytesPerSecond;
}

}  // namespace

LinkTurnsState NextTurns(const LinkTurnsState& state, const CopyWindow& window, bool waiting,
                         const LinkTurnsBounds& bounds) {
  LinkTurnsState next = state;
  if (window.median_time.count() <= 0) return next;
  const double progress = window.median_in_flight / window.median_time.count();
  // A copy slow with little to carry waits on its connection, which fewer
  // turns would not shorten.
  const bool carries = static_cast<double>(window.bytes) >=
                       kSafeCopyBytesPerSecond * std::chrono::duration<double>(kQuickCopy).count();
  if (!SafeAt(window, 1) && carries) {
    next.turns = std::max(bounds.least, state.turns / 2);
    next.previous_progress = 0;
    next.previous_turns = 0;
    next.holding = true;
    return next;
  }
  if (state.holding) return next;
  if (state.previous_turns > 0 && progress < kWorthwhileGain * state.previous_progress) {
    // Progress grows with the turns up to where the link fills: that
    // point, between the two numbers, is where the gain puts it.
    const double gain = std::max(1.0, progress / state.previous_progress);
    const auto knee = static_cast<size_t>(static_cast<double>(state.previous_turns) * gain + 0.5);
    next.turns = std::clamp(knee, std::max(bounds.least, state.previous_turns), std::max(bounds.least, state.turns));
    next.holding = true;
    return next;
  }
  if (!waiting) return next;
  // Near-proportional gain, or none measured yet: the largest safe move.
  for (size_t factor : kFactors) {
    if (!SafeAt(window, static_cast<double>(factor))) continue;
    next.previous_progress = progress;
    next.previous_turns = state.turns;
    next.turns = std::min(bounds.most, state.turns * factor);
    return next;
  }
  next.holding = true;
  return next;
}

}  // namespace packager
