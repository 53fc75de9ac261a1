#include "install/progress.h"

#include "config/messages.h"

namespace packager {

std::string ElapsedText(std::chrono::nanoseconds elapsed) {
  using namespace std::chrono;
  // Round to whole seconds, halves away from zero.
  int64_t ns = elapsed.count();
  int64_t seconds = ns / 1'000'000'000;
  int64_t rest = ns % 1'000'000'000;
  if (rest >= 500'000'000) ++seconds;
  if (rest <= -500'000'000) --seconds;
  if (seconds == 0) return "0s";
  std::string text = seconds < 0 ? "-" : "";
  uint64_t magnitude = seconds < 0 ? uint64_t(-(seconds + 1)) + 1 : uint64_t(seconds);
  uint64_t hours = magnitude / 3600, minutes = magnitude / 60 % 60, secs = magnitude % 60;
  if (hours > 0) text += std::to_string(hours) + "h";
  if (hours > 0 || minutes > 0) text += std::to_string(minutes) + "m";
  return text + std::to_string(secs) + "s";
}

std::string ProgressLine(int64_t finished, int64_t total, std::chrono::nanoseconds elapsed) {
  constexpr int kWidth = 50;
  // No node at all counts as nothing done, not as 0/0.
  const double ratio = total > 0 ? static_cast<double>(finished) / static_cast<double>(total) : 0.0;
  int filled = static_cast<int>(ratio * kWidth);
  if (filled < 0) filled = 0;
  if (filled > kWidth) filled = kWidth;
  std::string bar;
  bar.reserve(kWidth * 3);
  for (int i = 0; i < kWidth; ++i) bar += i < filled ? "█" : "░";
  return Format(ToEn("\r[%s] %d/%d (%.0f%%) | 耗时: %s"),
                {bar, finished, total, ratio * 100, ElapsedText(elapsed)});
}

void printProgress(int64_t finished, int64_t total, MonotonicClock::time_point start) {
  console::Out(ProgressLine(finished, total, MonotonicClock::now() - start));
}

}  // namespace packager
