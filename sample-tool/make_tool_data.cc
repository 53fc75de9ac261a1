// Writes the sample package's tool data: a fixed count of pseudo-random
// bytes from a fixed seed. Random bytes do not compress, so the package
// weighs about as much as the data, like the real tool's package; the fixed
// seed keeps every build's package byte-identical.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s OUTPUT BYTES\n", argv[0]);
    return 2;
  }
  FILE* out = std::fopen(argv[1], "wb");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  uint64_t remaining = std::strtoull(argv[2], nullptr, 10);
  uint64_t state = 0x9E3779B97F4A7C15ULL;
  std::vector<unsigned char> block(1 << 16);
  while (remaining > 0) {
    for (size_t i = 0; i < block.size(); i += 8) {
      state ^= state >> 12;
      state ^= state << 25;
      state ^= state >> 27;
      uint64_t value = state * 0x2545F4914F6CDD1DULL;
      for (int b = 0; b < 8; ++b) block[i + b] = static_cast<unsigned char>(value >> (8 * b));
    }
    size_t now = remaining < block.size() ? static_cast<size_t>(remaining) : block.size();
    if (std::fwrite(block.data(), 1, now, out) != now) {
      std::perror(argv[1]);
      return 1;
    }
    remaining -= now;
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
