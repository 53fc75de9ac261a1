// When a child process may start. Every peer's worker starts its ssh and
// rsync children at the same moment. On a host with few cores whose
// processors those children's handshakes fill, hundreds of them at once
// share the processors so thinly that each takes longer than rsync's
// six-second I/O time-out, and healthy peers are reported failed (on 2
// cores, from 56 peers on, ssh calls took 4 to 16 s instead of 0.3 s). On a
// host whose children wait on the network, or on peers slow to answer, the
// processors sit idle and any fixed bound only makes the run wait.
//
// So a child starts while fewer children than a limit are young (started
// less than a settle time ago and still running): a young child is the one
// still setting up its connection, which is where the processors go; an
// older one is transferring or waiting on its peer, so a peer that stops
// answering holds a place for the settle time only. The limit starts at a
// floor (eight per processor) and follows the processors: while children
// wait for a place, the admission looks at them every 10 ms. It doubles the
// limit while they have room (no more tasks runnable than processors twice
// over, or a quarter or more of their time idle) and lowers it by a
// quarter, never below the floor, while they are full (busy 95 % of the
// time, with more tasks than that runnable). Where the processors cannot be
// read, the floor is the limit.
//
// bench/README.md ("Pacing the children", "Pacing by what the processors
// can take") has the runs behind the floor and behind the limit's moves.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>

#include "base/clock.h"

namespace packager {

// What the processors did since boot, busy and in all (clock ticks, every
// processor together), and how many tasks are runnable now.
struct ProcessorSample {
  uint64_t busy = 0;
  uint64_t total = 0;
  uint64_t runnable = 0;
};
// /proc/stat now; nullopt where it cannot be read.
std::optional<ProcessorSample> ReadProcessorSample();

class ChildAdmission {
 public:
  struct Pacing {
    // Young children always admitted; 0 admits every child at once.
    size_t floor = 0;
    // The processors this process may run on.
    size_t processors = 1;
    MonotonicClock::duration settle = std::chrono::seconds(10);
    MonotonicClock::duration sample_interval = std::chrono::milliseconds(10);
    std::function<std::optional<ProcessorSample>()> sample = ReadProcessorSample;
  };
  explicit ChildAdmission(Pacing pacing) : pacing_(std::move(pacing)), limit_(pacing_.floor) {}

  // A place held from Admit until the child has ended.
  class [[nodiscard]] Ticket {
   public:
    Ticket(ChildAdmission* owner, std::multiset<MonotonicClock::time_point>::iterator place)
        : owner_(owner), place_(place) {}
    Ticket(Ticket&& other) noexcept : owner_(other.owner_), place_(other.place_) { other.owner_ = nullptr; }
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    Ticket& operator=(Ticket&&) = delete;
    ~Ticket();

   private:
    ChildAdmission* owner_;
    std::multiset<MonotonicClock::time_point>::iterator place_;
  };

  // Waits until fewer children than the limit are young, then admits one
  // more; nothing once `stop` is requested, at once, also while waiting.
  [[nodiscard]] std::optional<Ticket> Admit(std::stop_token stop = {});

  // The limit now, for tests.
  size_t limit() const;

 private:
  void Release(std::multiset<MonotonicClock::time_point>::iterator place);
  size_t YoungLocked(MonotonicClock::time_point now) const;
  // Looks at the processors; with `may_move`, moves the limit by what they
  // did since the last look.
  void FollowProcessorsLocked(bool may_move);

  const Pacing pacing_;
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::multiset<MonotonicClock::time_point> started_;  // start times of running children
  size_t limit_;
  uint64_t releases_ = 0;                           // tells a waiter that a place was freed
  bool timekeeper_waiting_ = false;                 // one waiter wakes for the looks and the settling
  std::optional<ProcessorSample> base_;  // the sample the next look compares with
  MonotonicClock::time_point last_look_;
  MonotonicClock::time_point next_look_;
};

// Sets the pacing of every child the process starts: `per_processor` young
// children for each processor this process may run on as the floor, 0 for
// no pacing (builds that measure the run without it). Before the first
// child; without a call, the floor is eight per processor.
void PaceChildren(size_t per_processor);

// The admission every started child passes.
ChildAdmission& ProcessChildAdmission();

}  // namespace packager
