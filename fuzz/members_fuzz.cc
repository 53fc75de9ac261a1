// The cluster member file through its decoder and the peer selection.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/console.h"
#include "install/members.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  packager::console::Capture quiet;
  auto nodes = packager::DecodeMembers(std::string_view(reinterpret_cast<const char*>(data), size));
  if (nodes.ok()) (void)packager::SelectPeersReportingOffline(nodes.value(), "node1");
  return 0;
}
