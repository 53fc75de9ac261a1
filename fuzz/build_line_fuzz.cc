// The carried version file (etc/version) through the build-line search and
// the date parse.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "startup/guards.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  const packager::PayloadTree tree({{"etc", true, {}}, {"etc/version", false, content}});
  (void)packager::BuildTimeOf(tree);
  return 0;
}
