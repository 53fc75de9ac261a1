// Printing and error building for the installer's own texts: each text is
// written in Chinese, passed through ToEn, formatted whole and written in one
// piece.
#pragma once

#include <string>
#include <string_view>

#include "base/console.h"
#include "base/format.h"
#include "config/language.h"

namespace packager {

// printf-style to standard output: ToEn(text) is the format.
inline void SayF(std::string_view text, FormatArgs args = {}) {
  console::Out(Format(ToEn(text), args));
}
// The text alone, no line break.
inline void Say(std::string_view text) { console::Out(ToEn(text)); }
// The text followed by one line feed.
inline void SayLine(std::string_view text) {
  console::Out(std::string(ToEn(text)) + "\n");
}
// printf-style to standard error.
inline void ComplainF(std::string_view text, FormatArgs args = {}) {
  console::Err(Format(ToEn(text), args));
}
// An error whose message is ToEn(text) formatted with args (%w wraps).
inline Error MessageError(std::string_view text, FormatArgs args = {}) {
  return Errorf(ToEn(text), args);
}

}  // namespace packager
