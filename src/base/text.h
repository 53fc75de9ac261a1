// Small text helpers shared across the installer.
#pragma once

#include <string>
#include <string_view>

namespace packager {

// `text` without leading and trailing white space (blank, tab, line feed,
// vertical tab, form feed, carriage return).
std::string TrimSpace(std::string_view text);

// A system message ("No such file or directory", "Killed") as it reads
// inside a longer error: first letter in lower case, unless the first word
// is an acronym.
std::string AsReasonText(std::string text);

// `text` with ASCII letters in lower case.
std::string AsciiLower(std::string_view text);

}  // namespace packager
