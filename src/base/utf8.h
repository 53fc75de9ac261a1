// Just enough UTF-8 for formatting: how long the character at a position is.
// A byte that does not start a valid sequence counts as one character of its
// own, so counting never stalls on damaged text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace packager {

// Length in bytes of the character starting at text[pos]; `code` receives
// its code point, or -1 for an invalid byte.
size_t Utf8CharLength(std::string_view text, size_t pos, int32_t* code = nullptr);

// Number of characters in `text`.
size_t Utf8Count(std::string_view text);

// The first `count` characters of `text`.
std::string_view Utf8Prefix(std::string_view text, size_t count);

}  // namespace packager
