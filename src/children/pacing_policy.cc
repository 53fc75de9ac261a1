#include "children/pacing_policy.h"

#include <algorithm>

namespace packager {
namespace {

constexpr double kBusyToGrow = 0.75;
constexpr double kBusyToShrink = 0.95;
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
    return std::min(kMostYoungChildren, limit + std::max(limit, bounds.processors));
  }
  return std::max(limit, bounds.floor);
}

}  // namespace packager
