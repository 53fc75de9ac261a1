// How many peers copy their files over the link at once.
//
// Every peer's copies leave this host over one link, the cluster's
// management network. The pacing of child starts counts a copy only while
// it sets up its connection, so on a slow link every peer's copy would end
// up on it at once, each too slow to beat rsync's six-second I/O time-out:
// with 64 peers behind one 100 Mbit/s link, 3 runs in 8 lost healthy peers
// that way.
//
// So a peer copies only once it has a turn on the link, and holds the turn
// for all its copies, however long they take (rsync ends a copy that goes
// silent, so no turn is held for ever). The bound is a build setting, 16 by
// default: on that link 16 turns kept every peer in every run, and where the
// processors rather than the link are the limit it held copies back less
// than 8 did. bench/README.md ("Turns on the link") has the runs: the
// bounds tried, the rates, and a bound that followed each copy's rate and
// left the link part idle.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <stop_token>

namespace packager {

class LinkShare {
 public:
  // `turns` peers copy at once; 0 lets every peer copy at once.
  explicit LinkShare(size_t turns) : turns_(turns) {}

  // A peer's turn on the link, given back when it goes.
  class [[nodiscard]] Turn {
   public:
    Turn(Turn&& other) noexcept : share_(other.share_) { other.share_ = nullptr; }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    Turn& operator=(Turn&&) = delete;
    ~Turn();

   private:
    friend class LinkShare;
    explicit Turn(LinkShare* share) : share_(share) {}
    LinkShare* share_;
  };

  // Waits until a turn is free; none once `stop` is requested, at once,
  // also while waiting.
  std::optional<Turn> Wait(std::stop_token stop);

 private:
  void Release();

  const size_t turns_;
  std::mutex mutex_;
  std::condition_variable_any released_;
  size_t in_use_ = 0;
};

}  // namespace packager
