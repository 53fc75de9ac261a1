// printf-style formatting with the verbs the installer's messages use:
// %s %d %v %q %.0f %% and %w, with flags, width and precision (so %08.8s
// cuts a text to 8 characters and pads it with zeros). Widths and
// precisions of texts count UTF-8 characters, not bytes. A verb without its
// argument, or an argument left over, is shown in the text rather than
// dropped, so a malformed message is visible instead of silently wrong.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "base/error.h"

namespace packager {

class FormatArg {
 public:
  FormatArg(std::string_view text) : value_(text) {}          // NOLINT
  FormatArg(const std::string& text) : value_(std::string_view(text)) {}  // NOLINT
  FormatArg(const char* text) : value_(std::string_view(text)) {}        // NOLINT
  template <typename I, typename = std::enable_if_t<std::is_integral_v<I> &&
                                                    !std::is_same_v<I, bool>>>
  FormatArg(I number) : value_(static_cast<int64_t>(number)) {}  // NOLINT
  FormatArg(double number) : value_(number) {}                   // NOLINT
  FormatArg(const Error& error) : value_(&error) {}              // NOLINT

  const std::string_view* text() const { return std::get_if<std::string_view>(&value_); }
  const int64_t* integer() const { return std::get_if<int64_t>(&value_); }
  const double* real() const { return std::get_if<double>(&value_); }
  const Error* error() const {
    auto* e = std::get_if<const Error*>(&value_);
    return e ? *e : nullptr;
  }

 private:
  std::variant<std::string_view, int64_t, double, const Error*> value_;
};

using FormatArgs = std::initializer_list<FormatArg>;

// Formats `format` with `args`. %w behaves like %v here.
std::string Format(std::string_view format, FormatArgs args = {});

// Builds an error whose message is Format(format, args). The argument that a
// %w verb takes becomes the new error's cause.
Error Errorf(std::string_view format, FormatArgs args = {});

// Writes `text` between double quotes with backslash escapes, as %q does.
std::string Quote(std::string_view text);

}  // namespace packager
