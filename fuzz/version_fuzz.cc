// Platform versions through ParseVersion and the comparison with the
// limits. The input is two versions separated by a line feed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "startup/guards.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\n');
  const std::string a = input.substr(0, split);
  const std::string b = split == std::string::npos ? "6.12.0" : input.substr(split + 1);
  const std::string pa = packager::ParseVersion(a), pb = packager::ParseVersion(b);
  // The comparison is a strict order: never both ways.
  if (pa < pb && pb < pa) std::abort();
  if (pa == pb && (pa < pb || pb < pa)) std::abort();
  (void)(packager::ParseVersion("3.0.3") < pa);
  return 0;
}
