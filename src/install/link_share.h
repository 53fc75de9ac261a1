// How many peers copy their files over the link at once.
//
// Every peer's copies leave this host over one link, the cluster's
// management network. The pacing of child starts counts a copy only while
// it is young, so on a slow link every peer's copy would end up on it at
// once, each too slow to beat rsync's six-second I/O time-out, and healthy
// peers were lost that way. Where the copies wait on something else (a
// peer's disk, a path with latency), a bound fixed for that link only makes
// the run wait, several times as long as with none.
//
// So a peer copies only with a turn (defined on Turn below), room in a
// Bound (base/bound.h); this class keeps what is the link's: how many
// turns, from the copies' times. By default the turns start at 16, which
// kept every peer on the shaped links measured, and follow the link
// (link_turns_policy.h), never below 16; a build may fix them
// (-DPACKAGER_PEERS_COPYING_AT_ONCE=N; 0 for no bound). bench/README.md
// ("Turns on the link") has the runs.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

#include "base/bound.h"
#include "base/clock.h"
#include "install/link_turns_policy.h"

namespace packager {

class LinkShare {
 public:
  // `turns` peers copy at once; 0 lets every peer copy at once.
  static LinkShare Fixed(size_t turns) { return LinkShare(turns, false); }
  // Starts at `turns` and follows the link.
  static LinkShare FollowingTheLink(size_t turns = 16) { return LinkShare(turns, true); }

  // A turn: a peer's right to copy over the link. It is waited for before
  // the peer's first copy ("link queue" in the stall report) and held until
  // its last copy has ended.
  using Turn = Bound::Hold;

  // Waits until a turn is free; none once `stop` is requested, at once,
  // also while waiting.
  std::optional<Turn> Wait(std::stop_token stop) { return turns_.Wait(std::move(stop)); }

  // A copy moving: a copy of a file of `bytes` from its rsync's start,
  // after any wait for a place, to its end, with the copies moving when it
  // began, itself among them (a turn is held between copies too). The
  // turns' policy times and counts these. It ends with Copied, or with
  // NotCopied, which reports nothing.
  struct Copy {
    uint64_t bytes = 0;
    size_t in_flight = 0;
    uint64_t generation = 0;
    MonotonicClock::time_point started;
  };
  Copy BeginCopy(uint64_t bytes);
  void Copied(const Copy& copy);
  void NotCopied(const Copy& copy);

  // The number of turns now, of peers waiting for one, and how long the
  // last copy reported took; for tests.
  size_t turns() const;
  size_t waiting() const;
  std::optional<MonotonicClock::duration> last_copy_time() const;

 private:
  LinkShare(size_t turns, bool follows);

  const bool follows_;
  // Never fewer turns than the start: where the processors, not the link,
  // slow the copies, fewer turns only held them back.
  const size_t least_;
  Bound turns_;  // its most is state_.turns
  mutable std::mutex mutex_;  // taken before the bound's, never after
  size_t moving_ = 0;  // copies begun and not ended
  LinkTurnsState state_;
  // The present window: copies of the largest file seen, begun at the
  // present number of turns (its generation).
  uint64_t generation_ = 0;
  uint64_t largest_ = 0;
  size_t begun_ = 0;
  std::vector<double> times_;
  std::vector<double> in_flight_;
  std::optional<MonotonicClock::duration> last_copy_time_;
};

}  // namespace packager
