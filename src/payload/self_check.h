// The installer checks itself before it acts. A file cut short or damaged on
// its way to the host must never install a damaged package, and must never
// crash without a word. The build records two facts in the executable: the
// file's final size (sealed into it after linking and stripping) and a digest
// of the payload. The payload is laid out last in the file, so a copy cut
// short anywhere inside it still has intact code and data: its size is
// compared before any payload page is touched, and its digest before an
// installation writes anything.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "payload/payload_tree.h"

namespace packager {

// The running executable, as the kernel knows it.
inline constexpr std::string_view kOwnExecutable = "/proc/self/exe";

// Fails unless the file at `path` is exactly `recorded` bytes long.
Status CheckFileSize(const std::string& path, uint64_t recorded);

// Fails unless the tree's digest equals `recorded`.
Status CheckPayloadDigest(const PayloadTree& tree, uint64_t recorded);

}  // namespace packager
