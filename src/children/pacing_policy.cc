#include "children/pacing_policy.h"

#include <algorithm>

namespace packager {
namespace {

constexpr double kBusyToGrow = 0.75;
constexpr double kBusyToShrink = 0.95;
// Were the children's load to grow with their number, doubling at
// kBusyToGrow would ask for this share of the processors.
constexpr double kMostLoadAsked = 2 * kBusyToGrow;
constexpr size_t kMostGrowth = 8;
// A limit no cluster reaches; it keeps the arithmetic finite.
constexpr size_t kMostYoungChildren = size_t{1} << 20;

}  // namespace

size_t NextLimit(size_t limit, const PacingBounds& bounds, const PacingWindow& window) {
  const bool queue_short = window.queue_short.value_or(false);
  const bool full = window.busy && *window.busy >= kBusyToShrink && !queue_short;
  if (full) return std::max(bounds.floor, limit - std::min(limit, std::max<size_t>(1, limit / 4)));
  const bool room = (queue_short && window.settled_since_last_move) ||
                    (window.busy && *window.busy <= kBusyToGrow && window.busy_after_last_move);
  if (room && window.demand) {
    // As far as kMostLoadAsked allows, up to eight times: calls that wait on
    // the network leave the processors nearly idle, and a doubling a window
    // held them back (bench/README.md, "On 15 processors, and pinned to 2 of
    // them").
    size_t factor = 2;
    if (window.busy && window.busy_after_last_move) {
      while (factor < kMostGrowth && *window.busy * static_cast<double>(2 * factor) <= kMostLoadAsked) factor *= 2;
    }
    return std::min(kMostYoungChildren, std::max(limit * factor, limit + bounds.processors));
  }
  return std::max(limit, bounds.floor);
}

}  // namespace packager
