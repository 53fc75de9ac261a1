/*
 * Checks NextLimit against a table: a row holds a starting limit, one window and the bounds, and
 * the limit that must come back. NextLimit keeps no state between calls, so rows don't feed one
 * another and their order carries no meaning. Window builds the observations, and a single loop
 * runs the rows.
 */
#include "children/pacing_policy.h"

#include <gtest/gtest.h>

namespace packager {
namespace {

// NextLimit reads an empty count as "not short", so in these rows the busy share alone decides
// between room and full.
constexpr std::optional<bool> kNoCount;

// Arguments follow the field order of PacingWindow. A plain bool converts to the optional one, so
// two swapped flags still compile and quietly test another case.
PacingWindow Window(std::optional<double> busy, bool busy_after_last_move, std::optional<bool> queue_short,
                    bool settled_since_last_move, bool demand) {
  PacingWindow window;
  window.busy = busy;
  window.busy_after_last_move = busy_after_last_move;
  window.queue_short = queue_short;
  window.settled_since_last_move = settled_since_last_move;
  window.demand = demand;
  return window;
}

TEST(PacingPolicy, NextLimitFromWhatTheProcessorsDid) {
  // A floor of 16 catches a shrink that goes too far: 18 less a quarter (4) is 14, raised to 16.
  const PacingBounds bounds{16, 2};
  // Room shown after the last move, with children waiting.
  const PacingWindow idle = Window(0.5, true, kNoCount, true, true);
  const struct {
    const char* name;
    size_t limit;
    PacingWindow window;
    size_t next;
    // Held per row because the growth by processors shows only at a small limit: from 1 with 2
    // processors, doubling gives 2 but adding gives 3.
    PacingBounds bounds;
  } cases[] = {
      {"room and demand: doubles", 16, idle, 32, bounds},
      {"a quarter idle is room", 16, Window(0.75, true, kNoCount, true, true), 32, bounds},
      // 0.3 busy at four times would be 1.2 of the processors, within 1.5.
      {"mostly idle: four times", 16, Window(0.3, true, kNoCount, true, true), 64, bounds},
      {"a little more busy: twice", 16, Window(0.4, true, kNoCount, true, true), 32, bounds},
      {"nearly idle: eight times", 16, Window(0.1, true, kNoCount, true, true), 128, bounds},
      {"idle: eight times, no more", 16, Window(0.0, true, kNoCount, true, true), 128, bounds},
      {"idle but a window that straddles the move: no growth", 16, Window(0.0, false, kNoCount, true, true), 16,
       bounds},
      {"a short queue with no busy share: twice", 16, Window(std::nullopt, false, true, true, true), 32, bounds},
      {"a short queue is room, busy or not", 64, Window(1.0, true, true, true, true), 128, bounds},
      {"nobody waits: no growth", 16, Window(0.2, true, kNoCount, true, false), 16, bounds},
      {"room seen before the last move's children loaded the processors", 16,
       Window(0.2, false, kNoCount, true, true), 16, bounds},
      {"a short queue right after the last move", 16, Window(std::nullopt, false, true, false, true), 16, bounds},
      {"a window too short to tell", 16, Window(std::nullopt, true, kNoCount, true, true), 16, bounds},
      {"neither room nor full: holds", 40, Window(0.9, true, kNoCount, true, true), 40, bounds},
      {"full: a quarter down", 64, Window(0.95, true, false, true, true), 48, bounds},
      {"full whether or not anybody waits", 64, Window(1.0, true, kNoCount, true, false), 48, bounds},
      {"full right after a move", 64, Window(1.0, false, false, false, false), 48, bounds},
      {"full but a short queue: the queue wins", 64, Window(1.0, true, true, true, true), 128, bounds},
      {"never below the floor", 18, Window(1.0, true, kNoCount, true, true), 16, bounds},
      {"at the floor stays there", 16, Window(1.0, true, kNoCount, true, true), 16, bounds},
      {"a small limit grows by the processors at least", 1, idle, 3, PacingBounds{1, 2}},
  };
  // EXPECT_EQ doesn't end the test, so one run reports each failing row by name.
  for (const auto& c : cases) EXPECT_EQ(NextLimit(c.limit, c.bounds, c.window), c.next) << c.name;
}

}  // namespace
}  // namespace packager
