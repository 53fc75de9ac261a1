#include "install/progress.h"

#include <algorithm>

#include "config/messages.h"

namespace packager {

std::string ElapsedText(std::chrono::nanoseconds elapsed) {
  // Round to whole seconds, an exact half up. The time comes from the
  // monotonic clock, so it is never negative.
  const uint64_t seconds = (static_cast<uint64_t>(std::max<int64_t>(elapsed.count(), 0)) + 500'000'000) / 1'000'000'000;
  std::string text;
  uint64_t hours = seconds / 3600, minutes = seconds / 60 % 60, secs = seconds % 60;
  if (hours > 0) text += std::to_string(hours) + "h";
  if (hours > 0 || minutes > 0) text += std::to_string(minutes) + "m";
  return text + std::to_string(secs) + "s";
}

std::string ProgressLine(int64_t finished, int64_t total, std::chrono::nanoseconds elapsed) {
  constexpr int kWidth = 50;
  // No node at all counts as nothing done, not as 0/0.
  const double ratio = total > 0 ? static_cast<double>(finished) / static_cast<double>(total) : 0.0;
  const int filled = std::clamp(static_cast<int>(ratio * kWidth), 0, kWidth);
  std::string bar;
  bar.reserve(kWidth * 3);
  for (int i = 0; i < kWidth; ++i) bar += i < filled ? "█" : "░";
  return Format(ToEn("\r[%s] %d/%d (%.0f%%) | 耗时: %s"),
                {bar, finished, total, ratio * 100, ElapsedText(elapsed)});
}

}  // namespace packager
