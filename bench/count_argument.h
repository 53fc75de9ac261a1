// A count on a bench helper's command line (runs, rounds, reads): a whole
// number from 1 up. Anything else is refused rather than read as 0, which
// left no times to take the median of.
#pragma once

#include <charconv>
#include <cstring>
#include <optional>
#include <system_error>

inline std::optional<int> CountArgument(const char* text) {
  int count = 0;
  const char* end = text + std::strlen(text);
  const auto [stop, error] = std::from_chars(text, end, count);
  if (error != std::errc() || stop != end || count < 1) return std::nullopt;
  return count;
}
