// Small text helpers shared across the installer.
#pragma once

#include <string>
#include <string_view>

namespace packager {

// `text` without leading and trailing white space (blank, tab, line feed,
// vertical tab, form feed, carriage return).
std::string TrimSpace(std::string_view text);

// `text` with ASCII letters in lower case.
std::string AsciiLower(std::string_view text);

}  // namespace packager
