// When a child process may start. Every peer's worker starts its ssh and
// rsync children at once: on a host with few cores, hundreds of handshakes
// share the processors so thinly that each outlasts rsync's six-second I/O
// time-out, and healthy peers are reported failed; where the children wait
// on the network or on slow peers, the processors sit idle and any fixed
// bound only makes the run wait.
//
// So a child starts only with a place, and the limit on young children
// follows the processors: a young child is still setting up its connection,
// where the processors go; an older one waits on the network or its peer.
// The parts are kept apart: the sensor (processor_sensor.h), never read
// under the lock; the policy (NextLimit, pacing_policy.h), a pure function;
// the clock, this object's one thread, which looks and wakes waiters as
// young children settle; and Admit, a plain wait, which keeps the time
// itself only while the clock's thread cannot be had. The words are
// defined below, on their types; DEVELOPING.md ("The fan-out's words")
// lists them and gives the order of a peer's waits;
// bench/README.md ("Pacing the children") has the runs behind the floor and
// the limit's moves.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

#include "base/clock.h"
#include "children/processor_sensor.h"
#include "children/start_times.h"

namespace packager {

// The most children running at once within `open_files` descriptors (none
// for no limit: 0, no bound), and this process's limit now.
size_t MostRunningWithin(std::optional<uint64_t> open_files);
std::optional<uint64_t> OpenFileLimit();

// The admission: what a child waits on before it starts (Admit); it gives
// the child a place.
class ChildAdmission {
 public:
  // The pacing: the limit on young children and what moves it, the sensor
  // (`sample`), the policy (NextLimit) and the waiting for a place.
  struct Pacing {
    // The floor: the least the limit goes to. 0: no pacing, only the most
    // running bounds.
    size_t floor = 0;
    size_t processors = 1;  // those this process may use
    // The settle time. A child is young while it runs less than this long:
    // it is still setting up its connection, which is where this host's
    // processors go. It settles once it has run that long, so a peer that
    // stops answering counts against the limit for the settle time only.
    // A pacing with a floor names it; the build's comes through
    // PacingOnTheseProcessors.
    MonotonicClock::duration settle{};
    MonotonicClock::duration sample_interval = std::chrono::milliseconds(10);  // between looks
    // The sensor; without one the floor is the limit. One that throws is
    // one that read nothing.
    std::function<std::optional<ProcessorSample>()> sample;
    // The most running: the most children running at once, young or not;
    // 0 for no such bound. Each child holds pipes, so without it, under a
    // low limit on open files, healthy peers failed with "too many open
    // files" (bench/README.md, "At a limit on open files").
    size_t most_running = MostRunningWithin(OpenFileLimit());
    // Starts the clock's thread; it throws std::system_error where a host
    // at its limit of threads has none to give (tests stand in such a one).
    std::function<std::thread(std::function<void()>)> start_thread = [](std::function<void()> run) {
      return std::thread(std::move(run));
    };
  };
  explicit ChildAdmission(Pacing pacing) : pacing_(std::move(pacing)), limit_(pacing_.floor) {}
  // Ends the clock. Every place has ended before.
  ~ChildAdmission();
  ChildAdmission(const ChildAdmission&) = delete;
  ChildAdmission& operator=(const ChildAdmission&) = delete;

  // A place: the right to start one child, held from Admit until the child
  // has been reaped. One is open while fewer children than the limit are
  // young and fewer than the most running run.
  class [[nodiscard]] Place {
   public:
    Place(ChildAdmission* owner, StartTimes::Entry start) : owner_(owner), start_(start) {}
    Place(Place&& other) noexcept : owner_(other.owner_), start_(other.start_) { other.owner_ = nullptr; }
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    Place& operator=(Place&&) = delete;
    ~Place();

   private:
    ChildAdmission* owner_;
    StartTimes::Entry start_;
  };

  // Waits until a place is open, then admits one more child; nothing once
  // `stop` is requested, at once, also while waiting.
  [[nodiscard]] std::optional<Place> Admit(std::stop_token stop = {});

  // The limit: the most young children at once. It starts at the floor
  // and follows the processors. The limit now, for tests.
  size_t limit() const;

 private:
  // With a floor: young children are bounded, and the sensor read.
  bool Paced() const { return pacing_.floor > 0; }
  void Release(StartTimes::Entry start);
  size_t YoungLocked(MonotonicClock::time_point now);
  // Places open now: below the limit on young children and below the most
  // running.
  size_t OpenLocked(MonotonicClock::time_point now);
  // Wakes as many waiters as places are open.
  void WakeWaitersLocked(MonotonicClock::time_point now);
  // The clock's thread, and what it does at a look. A look: one read of
  // the sensor, outside the lock, then the policy applied under it to the
  // pacing window that ends there. Looks are at least the sample interval
  // apart, and far enough apart that the reads cost at most 1 % of one
  // processor.
  void KeepTime();
  void LookLocked(const std::optional<ProcessorSample>& sample, MonotonicClock::time_point now);
  // Starts the clock with the first paced child; wakes it where it sleeps
  // until a child comes.
  void RouseClockLocked();
  // Paced, and the clock's thread could not be had: a waiter keeps the
  // time itself.
  bool ClocklessLocked() const { return Paced() && !clock_.joinable(); }

  const Pacing pacing_;
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;     // waiters: a place may be open
  std::condition_variable_any clock_wake_;  // the clock: a child came, or the end
  StartTimes started_;  // running children
  size_t limit_;
  uint64_t releases_ = 0;          // tells a waiter that a place may have opened
  size_t waiting_ = 0;             // waiters now
  bool waited_in_window_ = false;  // a child waited since the window began

  // The clock: this object's one thread. While children are young or wait,
  // and once after each admission, it looks when a look is due, and it
  // wakes waiters as young children settle; otherwise it sleeps until a
  // child comes. Where the host has no thread to give it, each waiter
  // keeps the time itself (Admit). Its state is under the lock.
  std::thread clock_;
  bool clock_idle_ = false;  // asleep until a child comes
  bool admitted_since_look_ = false;
  bool ending_ = false;
  std::optional<ProcessorSample> base_;  // the window's start
  MonotonicClock::time_point base_at_;
  MonotonicClock::time_point last_look_;
  MonotonicClock::time_point last_move_;
};

// The pacing of a run on the processors this process may use, read now:
// `per_processor` young children for each as the floor, 0 for no pacing
// (builds that measure the run without it), young for `settle` after their
// start, and their sensor; and the most children running at once that its
// limit on open files leaves room for.
ChildAdmission::Pacing PacingOnTheseProcessors(size_t per_processor, MonotonicClock::duration settle);

}  // namespace packager
