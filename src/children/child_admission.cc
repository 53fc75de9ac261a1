#include "children/child_admission.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <iterator>
#include <string>

#include "base/file.h"

namespace packager {
namespace {

// The processors have room while no more tasks are runnable than there are
// processors twice over, or while a quarter of their time or more was
// idle; they are full when they were busy 95 % of the time with more tasks
// than that runnable.
constexpr double kBusyToGrow = 0.75;
constexpr double kBusyToShrink = 0.95;
// /proc/stat counts in clock ticks (10 ms): a busy share from fewer is
// noise, so the base stays until the window holds this many.
constexpr uint64_t kFewestTicks = 10;
// A limit no cluster reaches; it keeps the arithmetic finite.
constexpr size_t kMostYoungChildren = size_t{1} << 20;

}  // namespace

std::optional<ProcessorSample> ReadProcessorSample() {
  auto read = ReadWholeFile("/proc/stat");
  if (!read.ok()) return std::nullopt;
  const std::string& stat = read.value();
  uint64_t user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
  if (std::sscanf(stat.c_str(), "cpu %" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNu64
                                " %" SCNu64 " %" SCNu64,
                  &user, &nice, &system, &idle, &iowait, &irq, &softirq, &steal) < 4) {
    return std::nullopt;
  }
  ProcessorSample sample;
  sample.busy = user + nice + system + irq + softirq + steal;
  sample.total = sample.busy + idle + iowait;
  const size_t running = stat.find("\nprocs_running ");
  if (running != std::string::npos) {
    std::sscanf(stat.c_str() + running, "\nprocs_running %" SCNu64, &sample.runnable);
  }
  return sample;
}

ChildAdmission::Ticket::~Ticket() {
  if (owner_) owner_->Release(place_);
}

size_t ChildAdmission::YoungLocked(MonotonicClock::time_point now) const {
  return static_cast<size_t>(std::distance(started_.lower_bound(now - pacing_.settle), started_.end()));
}

void ChildAdmission::FollowProcessorsLocked(bool may_move) {
  const MonotonicClock::time_point now = MonotonicClock::now();
  // A look long after the last one (no child waited meanwhile) only sets
  // the base for the next: the time between says nothing of the run now.
  const bool recent = base_ && now - last_look_ < 2 * pacing_.sample_interval;
  last_look_ = now;
  next_look_ = now + pacing_.sample_interval;
  std::optional<ProcessorSample> sample = pacing_.sample ? pacing_.sample() : std::nullopt;
  if (!sample) return;
  if (!may_move || !recent || sample->total < base_->total || sample->busy < base_->busy) {
    base_ = sample;
    return;
  }
  // How many tasks are runnable is the processors' state now; their busy
  // share needs a window of some ticks.
  const bool queue_short = sample->runnable <= 2 * pacing_.processors;
  bool grow = queue_short, shrink = false;
  const bool window = sample->total - base_->total >= kFewestTicks;
  if (window) {
    const double busy =
        static_cast<double>(sample->busy - base_->busy) / static_cast<double>(sample->total - base_->total);
    grow = grow || busy <= kBusyToGrow;
    shrink = busy >= kBusyToShrink && !queue_short;
  }
  if (grow) {
    limit_ = std::min(kMostYoungChildren, limit_ + std::max(limit_, pacing_.processors));
  } else if (shrink) {
    limit_ = std::max(pacing_.floor, limit_ - std::max<size_t>(1, limit_ / 4));
  }
  if (window) base_ = sample;
}

std::optional<ChildAdmission::Ticket> ChildAdmission::Admit(std::stop_token stop) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (pacing_.floor == 0) {
    if (stop.stop_requested()) return std::nullopt;
    return Ticket(this, started_.insert(MonotonicClock::now()));
  }
  // One waiter at a time keeps the time: it wakes for the next look at the
  // processors and for the oldest young child to settle. The others sleep
  // until a place opens, so thousands of waiting workers cost nothing.
  bool timekeeper = false;
  auto hand_on = [&] {
    if (!timekeeper) return;
    timekeeper_waiting_ = false;
    ++releases_;
    changed_.notify_one();
  };
  while (!stop.stop_requested()) {
    const MonotonicClock::time_point now = MonotonicClock::now();
    const size_t young = YoungLocked(now);
    // Looks move the limit only while children wait for a place; before,
    // they keep the base fresh, so the first wait can move it at once.
    if (now >= next_look_) FollowProcessorsLocked(/*may_move=*/young >= limit_);
    if (young < limit_) {
      auto place = started_.insert(now);
      hand_on();
      // More places open (the limit grew, children settled): the next
      // waiter takes one, and hands on in turn.
      if (young + 1 < limit_) {
        ++releases_;
        changed_.notify_one();
      }
      return Ticket(this, place);
    }
    if (!timekeeper_waiting_) timekeeper = timekeeper_waiting_ = true;
    const uint64_t seen = releases_;
    if (timekeeper) {
      const MonotonicClock::time_point settles = *started_.lower_bound(now - pacing_.settle) + pacing_.settle;
      changed_.wait_until(lock, stop, std::min(settles, next_look_), [&] { return releases_ != seen; });
    } else {
      changed_.wait(lock, stop, [&] { return releases_ != seen || !timekeeper_waiting_; });
    }
  }
  hand_on();
  return std::nullopt;
}

size_t ChildAdmission::limit() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return limit_;
}

void ChildAdmission::Release(std::multiset<MonotonicClock::time_point>::iterator place) {
  std::lock_guard<std::mutex> lock(mutex_);
  started_.erase(place);
  ++releases_;
  changed_.notify_one();
}

namespace {

#ifndef PACKAGER_CHILD_SETTLE_SECONDS
#define PACKAGER_CHILD_SETTLE_SECONDS 10
#endif
// Set by the build; other values only in builds that measure the pacing.
constexpr std::chrono::seconds kChildSettleTime(PACKAGER_CHILD_SETTLE_SECONDS);

std::atomic<size_t> children_per_processor{8};

size_t UsableProcessors() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  return 1;
}

}  // namespace

void PaceChildren(size_t per_processor) { children_per_processor = per_processor; }

ChildAdmission& ProcessChildAdmission() {
  static ChildAdmission admission([] {
    ChildAdmission::Pacing pacing;
    pacing.processors = UsableProcessors();
    pacing.floor = children_per_processor * pacing.processors;
    pacing.settle = kChildSettleTime;
    return pacing;
  }());
  return admission;
}

}  // namespace packager
