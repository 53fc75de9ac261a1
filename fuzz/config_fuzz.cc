// The carried configuration document through the YAML loader with its
// duplicate-key and type checks.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto config = packager::LoadConfig(std::string_view(reinterpret_cast<const char*>(data), size));
  if (config.ok()) (void)config.value()->GetInitDescription();
  return 0;
}
