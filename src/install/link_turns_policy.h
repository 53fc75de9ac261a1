// How many peers copy at once where the link's room is not known: the
// policy of the turns on the link, a pure function of what the copies did,
// apart from the waiting (link_share.h), so that a table can test it.
//
// Every peer copies the same files, so the copies of one file are alike:
// how long they take, and how many ran beside each, tells how much the link
// carries. A window is the copies of the largest file that began at the
// present number of turns; its combined progress is the copies in flight
// over the time one takes (Little's law).
//
//   probing  the turns grow while peers wait for one and the window's
//            progress grew with the turns: by a power of two up to 64 at
//            once, as far as every copy would still keep the safe rate
//            were the link already full, or end within kQuickCopy however
//            the link is shared;
//   holding  once more turns moved no more (a quarter more progress at the
//            least), the turns go back to where the link filled, as the
//            gain measured puts it between the two numbers, and stay;
//   giving back  a window whose copies ran slower than the safe rate, with
//            more to carry than that rate moves in kQuickCopy, halves the
//            turns (never below the least), whatever else it showed.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace packager {

// A copy window: the copies of the largest file that began at one number
// of turns.
struct CopyWindow {
  // The file's size, and the median time a copy of it took.
  uint64_t bytes = 0;
  std::chrono::duration<double> median_time{0};
  // The median number of copies moving when one began.
  double median_in_flight = 0;
};

struct LinkTurnsState {
  size_t turns = 0;
  // The last window's progress and turns, before the present number: zero
  // before the first.
  double previous_progress = 0;
  size_t previous_turns = 0;
  bool holding = false;
};

struct LinkTurnsBounds {
  size_t least = 1;
  size_t most = size_t{1} << 20;
};

// The state after `window`, taken at `state.turns`; `waiting` says whether a
// peer waits for a turn.
LinkTurnsState NextTurns(const LinkTurnsState& state, const CopyWindow& window, bool waiting,
                         const LinkTurnsBounds& bounds = {});

// A copy slower than this nears rsync's I/O time-out where the link is
// shared unevenly: on a full shaped link, with each copy's share below
// this rate, even the small wrapper's copies took close to the time-out
// (bench/README.md, "Turns that follow the link"). One that ends within
// kQuickCopy cannot be starved that long.
inline constexpr double kSafeCopyBytesPerSecond = 512 * 1024;
inline constexpr std::chrono::seconds kQuickCopy(3);

}  // namespace packager
