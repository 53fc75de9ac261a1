// The printf-style formatter with random directives and arguments: the
// input's first line is the format; each further byte picks an argument.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/format.h"

// Drives Format, Errorf and Quote with one input and discards what they return. The arguments mix
// slices of text, integers, reals and one shared error without regard to the verbs in the format,
// so mismatched types, missing arguments and surplus ones can occur.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\n');
  const std::string format = input.substr(0, split);
  const std::string rest = split == std::string::npos ? "" : input.substr(split + 1);
  const packager::Error cause("cause: " + rest.substr(0, 16));
  std::vector<std::string> texts;
  for (size_t i = 0; i < rest.size() && i < 6; ++i) texts.push_back(rest.substr(i, 8));
  auto arg = [&](size_t i) -> packager::FormatArg {
    if (i >= rest.size()) return "";
    const unsigned char pick = static_cast<unsigned char>(rest[i]);
    switch (pick % 5) {
      // texts is not empty here, because i lies inside rest; the modulo keeps the index within the
      // six slices at most.
      case 0: return std::string_view(texts[i % texts.size()]);
      case 1: return static_cast<int64_t>(pick) * -7919;
      case 2: return static_cast<double>(pick) / 3.0;
      case 3: return cause;
      default: return static_cast<int64_t>(INT64_MIN + pick);
    }
  };
  (void)packager::Format(format, {arg(0), arg(1), arg(2), arg(3)});
  (void)packager::Errorf(format, {arg(4), cause, arg(5)});
  (void)packager::Quote(rest);
  return 0;
}
