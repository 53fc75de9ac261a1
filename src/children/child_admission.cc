#include "children/child_admission.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <system_error>

#include <sys/resource.h>

#include "children/pacing_policy.h"
#include "children/processor_budget.h"

namespace packager {
namespace {

// The processors' busy time comes in clock ticks (10 ms): a busy share
// from fewer than this much of their time is noise, so the window's start
// stays until it holds this much.
constexpr double kFewestProcessorSeconds = 0.1;
// A read of the sensor may cost at most this share of one processor.
constexpr int kLookCostShare = 100;
constexpr std::chrono::seconds kLongestWindow(1);
constexpr std::chrono::milliseconds kShortestNap(1);

}  // namespace

ChildAdmission::Place::~Place() {
  if (owner_) owner_->Release(start_);
}

size_t ChildAdmission::YoungLocked(MonotonicClock::time_point now) {
  return started_.YoungSince(now - pacing_.settle);
}

size_t ChildAdmission::OpenLocked(MonotonicClock::time_point now) {
  size_t open = std::numeric_limits<size_t>::max();
  if (Paced()) {
    const size_t young = YoungLocked(now);
    open = young < limit_ ? limit_ - young : 0;
  }
  if (pacing_.most_running > 0) {
    open = std::min(open, started_.running() < pacing_.most_running ? pacing_.most_running - started_.running() : 0);
  }
  return open;
}

void ChildAdmission::WakeWaitersLocked(MonotonicClock::time_point now) {
  if (waiting_ == 0) return;
  const size_t wake = std::min(waiting_, OpenLocked(now));
  if (wake == 0) return;
  ++releases_;
  if (wake == waiting_) {
    changed_.notify_all();
  } else {
    for (size_t i = 0; i < wake; ++i) changed_.notify_one();
  }
}

ChildAdmission::~ChildAdmission() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  clock_wake_.notify_all();
  if (clock_.joinable()) clock_.join();
}

void ChildAdmission::RouseClockLocked() {
  if (!Paced()) return;
  if (!clock_.joinable()) {
    // Started by a worker, whose signal mask it inherits: the ending
    // signals stay with the run's watch. A thread that cannot be had now
    // (a host at its limit of threads) is asked for again at the next
    // admission and whenever a waiter wakes; meanwhile the limit holds, and
    // the waiters wake as young children settle (Admit).
    try {
      clock_ = pacing_.start_thread([this] { KeepTime(); });
    } catch (const std::system_error&) {
    }
  } else if (clock_idle_) {
    clock_wake_.notify_one();
  }
}

void ChildAdmission::KeepTime() {
  MonotonicClock::time_point next_look = MonotonicClock::now();
  std::unique_lock<std::mutex> lock(mutex_);
  while (!ending_) {
    MonotonicClock::time_point now = MonotonicClock::now();
    // Children young, waiting or admitted since the last look: the
    // processors may be filling.
    const bool active = admitted_since_look_ || waiting_ > 0 || YoungLocked(now) > 0;
    if (active && pacing_.sample && now >= next_look) {
      admitted_since_look_ = false;
      lock.unlock();
      // A read's cost is the processor time it took: on a host busy starting
      // hundreds of children a read can wait long while costing nothing.
      const std::chrono::nanoseconds cost_before = ThreadProcessorTime();
      // A sensor that throws (no memory for its file) read nothing.
      const std::optional<ProcessorSample> sample = [&]() -> std::optional<ProcessorSample> {
        try {
          return pacing_.sample();
        } catch (const std::exception&) {
          return std::nullopt;
        }
      }();
      const std::chrono::nanoseconds cost = ThreadProcessorTime() - cost_before;
      lock.lock();
      now = MonotonicClock::now();
      // The next look no sooner than the interval, and late enough that the
      // reads cost at most a hundredth of one processor.
      next_look = now + std::max<MonotonicClock::duration>(pacing_.sample_interval, kLookCostShare * cost);
      LookLocked(sample, now);
      continue;
    }
    // Young children that settled open places.
    WakeWaitersLocked(now);
    // Asleep until the next look while children are young or wait; until
    // the next young child settles while children wait; otherwise until a
    // child comes.
    MonotonicClock::time_point wake = MonotonicClock::time_point::max();
    if (active && pacing_.sample) wake = next_look;
    if (waiting_ > 0) {
      if (const auto oldest_young = started_.OldestYoungSince(now - pacing_.settle)) {
        wake = std::min(wake, *oldest_young + pacing_.settle);
      }
    }
    clock_idle_ = wake == MonotonicClock::time_point::max();
    if (clock_idle_) {
      clock_wake_.wait(lock);
    } else {
      clock_wake_.wait_until(lock, std::max(wake, now + kShortestNap));
    }
    clock_idle_ = false;
  }
}

void ChildAdmission::LookLocked(const std::optional<ProcessorSample>& sample, MonotonicClock::time_point now) {
  // A window longer than this says little of the run now: it set the base
  // only. And after as long with no look (nobody started a child) and no
  // young child, what the limit learnt was another phase's, whose calls may
  // have waited on the network where this one's fill the processors.
  const bool recent = base_ && now - base_at_ <= kLongestWindow;
  const bool quiet = now - last_look_ > kLongestWindow;
  last_look_ = now;
  if (sample && recent && sample->capacity >= base_->capacity && sample->busy >= base_->busy) {
    PacingWindow window;
    const double capacity = sample->capacity - base_->capacity;
    const bool long_enough = capacity >= kFewestProcessorSeconds;
    if (long_enough) window.busy = std::min(1.0, (sample->busy - base_->busy) / capacity);
    window.busy_after_last_move = base_at_ >= last_move_ + pacing_.sample_interval;
    if (sample->runnable) {
      // A count that takes in other processors' tasks bounds these
      // processors' queue: short, it is theirs too; long, it may be the
      // others'.
      const bool queue_short = *sample->runnable <= 2 * pacing_.processors;
      if (queue_short || !sample->runnable_counts_others) window.queue_short = queue_short;
    }
    window.settled_since_last_move = now >= last_move_ + pacing_.sample_interval;
    window.demand = waited_in_window_ || waiting_ > 0;
    const size_t next = NextLimit(limit_, {pacing_.floor, pacing_.processors}, window);
    if (next != limit_) {
      last_move_ = now;
      const bool grew = next > limit_;
      limit_ = next;
      if (grew) WakeWaitersLocked(now);
    }
    // A window too short to tell keeps its start, unless that start came
    // before the last move had its load time: the children admitted then
    // have loaded the processors by now, so a window from here tells what
    // they do, where one begun at the move would first be waited out.
    const bool began_before_load = base_at_ < last_move_ + pacing_.sample_interval;
    const bool loaded = now >= last_move_ + pacing_.sample_interval;
    if (!long_enough && !(began_before_load && loaded)) return;
  } else if (quiet && YoungLocked(now) == 0) {
    limit_ = pacing_.floor;
    last_move_ = now;
  }
  base_ = sample;
  base_at_ = now;
  waited_in_window_ = waiting_ > 0;
}

std::optional<ChildAdmission::Place> ChildAdmission::Admit(std::stop_token stop) {
  std::unique_lock<std::mutex> lock(mutex_);
  bool counted = false;
  while (!stop.stop_requested()) {
    const MonotonicClock::time_point now = MonotonicClock::now();
    if (OpenLocked(now) > 0) {
      if (counted) --waiting_;
      admitted_since_look_ = true;
      // A young child: the clock looks while it is.
      RouseClockLocked();
      // Its start read after the clock's, which may take a while to start.
      return Place(this, started_.Add(MonotonicClock::now()));
    }
    if (!counted) {
      counted = true;
      ++waiting_;
      waited_in_window_ = true;
      // A waiter: the clock wakes it as young children settle.
      RouseClockLocked();
    } else if (ClocklessLocked()) {
      RouseClockLocked();
    }
    const uint64_t seen = releases_;
    const auto released = [&] { return releases_ != seen; };
    const std::optional<MonotonicClock::time_point> oldest_young =
        ClocklessLocked() ? started_.OldestYoungSince(now - pacing_.settle) : std::nullopt;
    if (oldest_young) {
      // No clock to wake it: it wakes itself as the oldest young child
      // settles, when a place may open, and asks for the clock again.
      changed_.wait_until(lock, stop, std::max(*oldest_young + pacing_.settle, now + kShortestNap), released);
    } else {
      changed_.wait(lock, stop, released);
    }
  }
  if (counted) --waiting_;
  // A place this waiter was woken for goes to another.
  WakeWaitersLocked(MonotonicClock::now());
  return std::nullopt;
}

size_t ChildAdmission::limit() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return limit_;
}

void ChildAdmission::Release(StartTimes::Entry start) {
  std::lock_guard<std::mutex> lock(mutex_);
  started_.Remove(start);
  WakeWaitersLocked(MonotonicClock::now());
}

size_t MostRunningWithin(std::optional<uint64_t> open_files) {
  if (!open_files) return 0;
  // What the run holds besides its children (standard streams, the host
  // lock, the watch's kept descriptors, files read meanwhile), and what a
  // child holds at the most: both ends of two pipes while it starts.
  constexpr uint64_t kKeptForTheRun = 64;
  constexpr uint64_t kDescriptorsAChild = 4;
  if (*open_files <= kKeptForTheRun + kDescriptorsAChild) return 1;
  return static_cast<size_t>((*open_files - kKeptForTheRun) / kDescriptorsAChild);
}

std::optional<uint64_t> OpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return static_cast<uint64_t>(limit.rlim_cur);
}

ChildAdmission::Pacing PacingOnTheseProcessors(size_t per_processor, MonotonicClock::duration settle) {
  ProcessorBudget budget = ReadProcessorBudget(AffinityProcessors());
  ChildAdmission::Pacing pacing;
  pacing.processors = budget.processors;
  pacing.floor = per_processor * pacing.processors;
  pacing.settle = settle;
  pacing.sample = [sensor = ProcessorSensor(std::move(budget))] { return sensor.Read(); };
  return pacing;
}

}  // namespace packager
