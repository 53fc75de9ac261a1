// The carried guard file (etc/config.json) through its decoder.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "startup/guards.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)packager::DecodeSensitiveVersions(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
