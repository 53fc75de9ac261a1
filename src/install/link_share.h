// How many peers copy their files over the link at once.
//
// Every peer's copies leave this host over one link, the cluster's
// management network. With the pacing alone, a copy stops counting ten
// seconds after it starts, so on a slow link every peer's copy ends up on
// it at once. Measured with 64 peers behind one 100 Mbit/s link (2 cores,
// a 17.6 MB package, one ssh connection per call): 3 runs in 8 lost healthy
// peers (45, 62 and 63 of 64) to "[sender] io timeout after 6 seconds";
// the copies that failed had started in the pacing's later waves, onto a
// link already full, with the processors 92 to 99 % busy; the 521-byte
// wrapper copies of that run took 3.4 to 13.2 s (median 5.2 s).
//
// So a peer copies only once it has a turn on the link, and holds the turn for
// all its copies, however long they take: rsync ends a copy that goes silent,
// so a turn cannot be held for ever. The bound is fixed, at 16. Measured on
// the same link, bounds of 8, 16 and 32 turns kept every peer in every run
// (two runs each), and 8 and 16 in every later run: 16 took 118.7 to 140.7 s
// against the link's 90 s floor, 8 took 121.1 to 160.7 s, no bound 117.4 to
// 130.8 s in three runs side by side with 8; at 50 Mbit/s 16 took 206.0 to
// 208.1 s and 8 took 206.1 to 206.8 s against a 180 s floor. A turn also
// covers each copy's connection set-up, so where the processors and not the
// link are the limit, a small bound holds copies back: without shaping (64
// peers, one connection per call, 0 % idle), 8 turns took 116.6 to 136.0 s, 16
// took 118.3 and 120.7 s, no bound 111.2 and 123.2 s (and lost 12 peers to the
// same time-out in a third run). A bound that followed the rate each copy got
// (1 MiB/s, 256 KiB/s) kept every peer too but left the link part idle (the
// copies ended at 128 to 142 s instead of 99 s): the rate a copy got includes
// its connection set-up, and the bound stayed at 8 to 12 turns at 1 MiB/s.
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
