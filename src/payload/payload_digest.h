// A fingerprint of the carried payload, recorded when the installer is built
// and computed again before an installation writes anything. The threat is
// accidental damage on the way to the host (a copy cut short, a flipped
// block), not forgery, so a fast non-cryptographic hash serves: XXH3 reads
// the 17 MB package in a few milliseconds.
#pragma once

#include <cstdint>

#include "payload/payload_tree.h"

namespace packager {

// Covers every file of `tree`, in path order: its path, its length and its
// bytes. Directories add nothing of their own.
uint64_t PayloadDigestOf(const PayloadTree& tree);

}  // namespace packager
