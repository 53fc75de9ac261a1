#include "children/start_times.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace packager {
namespace {

using namespace std::chrono_literals;

const MonotonicClock::time_point kStart{};

// The counts asked of a boundary that moves, against counting every
// child: starts that tie (as children admitted at one clock reading do), the
// child on the boundary ending, old and young ones ending, a threshold that
// comes back, and every child gone, then new ones.
TEST(StartTimes, CountsTheYoungAsAWalkOverEveryChildWould) {
  StartTimes times;
  struct Child {
    StartTimes::Entry entry;
    MonotonicClock::time_point at;
  };
  std::vector<Child> running;
  MonotonicClock::time_point clock = kStart;
  MonotonicClock::time_point highest_threshold = kStart;
  uint32_t state = 12345;  // a fixed sequence of steps, the same every run
  auto next = [&](uint32_t below) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % below;
  };
  for (int step = 0; step < 20000; ++step) {
    const uint32_t what = next(10);
    if (what < 4) {
      clock += std::chrono::milliseconds(next(3));  // 0 ms: a tie
      running.push_back({times.Add(clock), clock});
    } else if (what < 8 && !running.empty()) {
      const size_t which = next(static_cast<uint32_t>(running.size()));
      times.Remove(running[which].entry);
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(which));
    } else {
      // Mostly forward, sometimes back, as a look's older clock reading is.
      const auto threshold = clock - std::chrono::milliseconds(next(40));
      highest_threshold = std::max(highest_threshold, threshold);
      size_t young = 0;
      std::optional<MonotonicClock::time_point> oldest;
      for (const Child& child : running) {
        if (child.at < highest_threshold) continue;
        ++young;
        if (!oldest || child.at < *oldest) oldest = child.at;
      }
      ASSERT_EQ(times.YoungSince(threshold), young) << "step " << step;
      ASSERT_EQ(times.OldestYoungSince(threshold), oldest) << "step " << step;
    }
    ASSERT_EQ(times.running(), running.size());
  }
}

TEST(StartTimes, TheChildOnTheBoundaryEndingLeavesTheNextYoung) {
  StartTimes times;
  const StartTimes::Entry old = times.Add(kStart);
  const StartTimes::Entry first = times.Add(kStart + 10ms);
  times.Add(kStart + 10ms);
  times.Add(kStart + 20ms);
  EXPECT_EQ(times.YoungSince(kStart + 5ms), 3u);
  times.Remove(first);
  EXPECT_EQ(times.YoungSince(kStart + 5ms), 2u);
  EXPECT_EQ(times.OldestYoungSince(kStart + 5ms), kStart + 10ms);
  times.Remove(old);
  EXPECT_EQ(times.YoungSince(kStart + 15ms), 1u);
  EXPECT_EQ(times.YoungSince(kStart), 1u) << "a threshold that came back";
  EXPECT_EQ(times.running(), 2u);
}

}  // namespace
}  // namespace packager
