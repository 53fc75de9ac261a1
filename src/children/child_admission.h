// When a child process may start. Every peer's worker starts its ssh and
// rsync children at the same moment; on a host with few cores, hundreds of
// simultaneous ssh handshakes share the processors so thinly that each takes
// longer than rsync's six-second I/O time-out, and healthy peers are reported
// failed (on 2 cores, from 56 peers on, ssh calls took 4 to 16 s instead of
// 0.3 s). So a child starts only while fewer than a bound of others are
// young, started less than a settle time ago: a young child is the one still
// setting up its connection, which is where the CPU goes. An older one is
// transferring or waiting on its peer, so a peer that stops answering holds
// a place for the settle time only, never the queue. Clusters smaller than
// the bound start everything at once.
//
// Without the bound, runs from 64 peers on lost peers to rsync's time-out;
// with it, none did, and at 16 and 32 peers it cost no wall time beyond the
// spread between runs. bench/README.md ("Pacing the children") has the runs,
// and the alternative measured and left: counting every running child.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>

#include "base/clock.h"

namespace packager {

class ChildAdmission {
 public:
  // A limit of 0 admits every child at once.
  ChildAdmission(size_t limit, MonotonicClock::duration settle) : limit_(limit), settle_(settle) {}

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

  // Waits until fewer than the bound of admitted children are young, then
  // admits one more; nothing once `stop` is requested, at once, also while
  // waiting.
  [[nodiscard]] std::optional<Ticket> Admit(std::stop_token stop = {});

 private:
  void Release(std::multiset<MonotonicClock::time_point>::iterator place);

  const size_t limit_;
  const MonotonicClock::duration settle_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::multiset<MonotonicClock::time_point> started_;  // start times of running children
  uint64_t releases_ = 0;                               // tells a waiter that a place was freed
};

// The admission every started child passes: eight young children for each
// processor this process may run on, young for ten seconds. Both are build
// settings, so that benchmarks can measure a run without pacing (eight
// becomes 0) or with every running child counted (ten becomes an hour).
ChildAdmission& ProcessChildAdmission();

}  // namespace packager
