// The progress line of a fan-out: a 50-glyph bar, the count of finished
// nodes, the percentage and the time since the collector started, drawn in
// place (a leading carriage return, no line break).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace packager {

// "0s", "7s", "1m5s", "1h0m0s": the elapsed time rounded to whole seconds,
// an exact half rounded up.
std::string ElapsedText(std::chrono::nanoseconds elapsed);

// The progress line for `finished` of `total` nodes after `elapsed`.
std::string ProgressLine(int64_t finished, int64_t total, std::chrono::nanoseconds elapsed);

}  // namespace packager
