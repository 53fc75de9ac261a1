// How the limit on young children moves, as a pure function of what the
// processors did: the admission's policy, apart from its sensor and its
// waiting, so that a table can test it.
//
// The limit doubles while children wait for a place and the processors the
// process may use have room: no more tasks runnable than processors twice
// over (where a count tells that of them), or a quarter or more of their
// time idle; where they were idle most of the time, it grows by four or
// eight times, as far as their load, grown with the children, would stay
// within what a doubling at three quarters busy asks. It grows only on a
// window that began after its last move, so the children it admitted then
// have had time to load the processors. It comes down by a quarter, never
// below the floor, whenever they are full (busy 95 % of the time, and not
// a short queue), whether or not anybody waits.
#pragma once

#include <cstddef>
#include <optional>

namespace packager {

// A pacing window: the processors' time from one look's reading to a
// later one's, and what the admission saw meanwhile.
struct PacingWindow {
  // The busy share of the processors over the window; nullopt when the
  // window is too short to tell.
  std::optional<double> busy;
  // The window began after the limit's last move, and a load time after.
  bool busy_after_last_move = false;
  // Tasks runnable now against the processors, where a count tells it:
  // true for no more than twice the processors.
  std::optional<bool> queue_short;
  // The limit's last move was at least a load time ago.
  bool settled_since_last_move = false;
  // A child waited for a place during the window.
  bool demand = false;
};

struct PacingBounds {
  size_t floor = 0;
  size_t processors = 1;
};

// The next limit, from `limit`.
size_t NextLimit(size_t limit, const PacingBounds& bounds, const PacingWindow& window);

}  // namespace packager
