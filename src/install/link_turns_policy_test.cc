#include "install/link_turns_policy.h"

#include <gtest/gtest.h>

namespace packager {
namespace {

constexpr uint64_t kPackage = 17'570'000;  // the sample payload's package

CopyWindow Window(double seconds, double in_flight, uint64_t bytes = kPackage) {
  return CopyWindow{bytes, std::chrono::duration<double>(seconds), in_flight};
}

LinkTurnsState State(size_t turns, double previous_progress = 0, size_t previous_turns = 0, bool holding = false) {
  return LinkTurnsState{turns, previous_progress, previous_turns, holding};
}

TEST(LinkTurnsPolicy, NextTurnsFromWhatTheCopiesShowed) {
  const struct {
    const char* name;
    LinkTurnsState state;
    CopyWindow window;
    bool waiting;
    size_t turns;
    bool holding;
  } cases[] = {
      // A copy of the package in 0.3 s at 16 turns: 64 times is 19.2 s,
      // 915 kB/s, were the link already full.
      {"quick copies, peers waiting: 64 times", State(16), Window(0.3, 16), true, 1024, false},
      {"nobody waits: no growth", State(16), Window(0.3, 16), false, 16, false},
      // 2 s a copy: sixteen times is 32 s, 549 kB/s, still safe; 32 times
      // is not.
      {"a fast link: as far as the rate stays safe", State(16), Window(2, 16), true, 256, false},
      // 4 s a copy: eight times is 32 s.
      {"a slower link: eight times", State(16), Window(4, 16), true, 128, false},
      // 12 s a copy: twice is 24 s at 730 kB/s; four times is 366 kB/s.
      {"a link near full: only twice", State(16), Window(12, 16), true, 32, false},
      // 22 s a copy (100 Mbit/s shared by 16): twice would be 400 kB/s.
      {"a full 100 Mbit/s link: holds", State(16), Window(22, 16), true, 16, true},
      // 45 s a copy (50 Mbit/s shared by 16): 390 kB/s already.
      {"slower than the safe rate: half the turns back", State(16), Window(45, 16), true, 8, true},
      {"giving back never below one", State(1), Window(90, 1), true, 1, true},
      // Twice the turns, twice the progress: the next move.
      {"progress grew with the turns: on", State(32, 16 / 10.0, 16), Window(10, 32), true, 64, false},
      // Twice the turns moved no more: back to where the link filled.
      {"no more progress: back, and holds", State(32, 16 / 10.0, 16), Window(20, 32), true, 16, true},
      // 110 in flight at 12 s against 16 at 2 s: 1.15 times the progress,
      // so the link filled at about 18.
      {"some more progress: back to the knee", State(128, 16 / 2.0, 16), Window(12, 110), true, 18, true},
      {"holding stays", State(16, 0, 0, true), Window(0.3, 16), true, 16, true},
      {"holding still gives back", State(16, 0, 0, true), Window(45, 16), true, 8, true},
      {"a small largest file: grows while a copy ends within 3 s", State(16), Window(1.5, 16, 521), true, 32, false},
      // Slow with little to carry: the time is the connection's, which
      // fewer turns would not shorten.
      {"a small file's slow copy gives nothing back", State(16), Window(4, 16, 521), true, 16, true},
      {"no time measured: nothing moves", State(16), Window(0, 16), true, 16, false},
  };
  for (const auto& c : cases) {
    const LinkTurnsState next = NextTurns(c.state, c.window, c.waiting);
    EXPECT_EQ(next.turns, c.turns) << c.name;
    EXPECT_EQ(next.holding, c.holding) << c.name;
  }
}

TEST(LinkTurnsPolicy, NeverAboveTheMost) {
  EXPECT_EQ(NextTurns(State(16), Window(0.3, 16), true, {1, 100}).turns, 100u);
}

}  // namespace
}  // namespace packager
