#include "children/child_set.h"

#include <signal.h>

namespace packager {
namespace {

// How often an end that is waited for looks whether anything still runs
// below this process.
constexpr std::chrono::milliseconds kEndCheckInterval(50);

}  // namespace

ChildSet::EndState ChildSet::End(Ending ending) {
  std::lock_guard<std::mutex> lock(end_mutex_);
  const auto now = MonotonicClock::now();
  const bool at_once = ending == Ending::kAtOnce;
  if (!kill_due_) {
    kill_due_ = now + stop_grace_;
    // A spawn in flight is listed with the signal the end has reached.
    if (at_once) table_.KillFromNowOn();
    stop_.request_stop();
    if (!at_once) table_.SignalDescendants(SIGTERM);
  }
  // Every call at once sweeps again: what a child started since the last
  // sweep read /proc is hit too.
  if (at_once || (!killed_at_ && now >= *kill_due_)) {
    table_.SignalDescendants(SIGKILL);
    if (!killed_at_) killed_at_ = now;
  }
  table_.ReapOrphans();
  EndState state;
  state.ended = !table_.DescendantsRunning();
  state.killed_at = killed_at_;
  // The SIGKILL is due at its time even when nothing runs any more: a
  // caller times what comes after it from then.
  const auto check = MonotonicClock::now() + kEndCheckInterval;
  if (!killed_at_) {
    state.next = !state.ended && check < *kill_due_ ? check : *kill_due_;
  } else if (!state.ended) {
    state.next = check;
  }
  return state;
}

}  // namespace packager
