// The one clock the installer measures time with. It is monotonic: a change
// of the wall clock during a run moves no deadline and no elapsed time.
#pragma once

#include <chrono>

namespace packager {

using MonotonicClock = std::chrono::steady_clock;

}  // namespace packager
