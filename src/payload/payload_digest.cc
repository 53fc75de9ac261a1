#include "payload/payload_digest.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace packager {

uint64_t PayloadDigestOf(const PayloadTree& tree) {
  XXH3_state_t state;
  XXH3_INITSTATE(&state);
  XXH3_64bits_reset(&state);
  for (const PayloadEntry& entry : tree.entries()) {
    if (entry.is_dir) continue;
    // The path and the length frame each file, so moving bytes from one
    // file to the next changes the digest.
    uint8_t length[8];
    uint64_t size = entry.content.size();
    for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(size >> (8 * i));
    XXH3_64bits_update(&state, entry.path.data(), entry.path.size());
    XXH3_64bits_update(&state, "", 1);
    XXH3_64bits_update(&state, length, sizeof length);
    XXH3_64bits_update(&state, entry.content.data(), entry.content.size());
  }
  return XXH3_64bits_digest(&state);
}

}  // namespace packager
