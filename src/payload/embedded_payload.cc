#include "payload/embedded_payload.h"
#include "payload/payload_tree.h"

namespace packager {

const PayloadTree& CarriedPayload() {
  static const PayloadTree tree = [] {
    std::vector<PayloadEntry> entries;
    for (size_t i = 0; i < embedded::kPayloadRowCount; ++i) {
      const auto& row = embedded::kPayloadRows[i];
      std::string_view content;
      if (!row.is_dir) content = std::string_view(row.begin, static_cast<size_t>(row.end - row.begin));
      entries.push_back({row.path, row.is_dir, content});
    }
    return PayloadTree(std::move(entries));
  }();
  return tree;
}

}  // namespace packager
