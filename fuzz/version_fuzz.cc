// Platform versions through ParseVersion and the comparison with the
// limits. The input is two versions separated by a line feed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "startup/guards.h"

namespace {

bool Ascii(const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// What ParseVersion promises of an ASCII version: one block of 8 characters
// for each dot-separated part before any '_', the part's first 8
// characters, with zeros before them.
bool EightEachPart(const std::string& version, const std::string& parsed) {
  const std::string kept = version.substr(0, version.find('_'));
  size_t at = 0;
  size_t start = 0;
  for (;;) {
    const size_t dot = kept.find('.', start);
    const std::string part = kept.substr(start, dot - start).substr(0, 8);
    const std::string block = std::string(8 - part.size(), '0') + part;
    if (parsed.compare(at, 8, block) != 0) return false;
    at += 8;
    if (dot == std::string::npos) return at == parsed.size();
    start = dot + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\n');
  const std::string a = input.substr(0, split);
  const std::string b = split == std::string::npos ? "6.12.0" : input.substr(split + 1);
  const std::string pa = packager::ParseVersion(a), pb = packager::ParseVersion(b);
  // What follows '_' (a patch's mark) never changes the comparison.
  if (packager::ParseVersion(a + "_" + b) != pa) std::abort();
  if (Ascii(a) && !EightEachPart(a, pa)) std::abort();
  if (Ascii(b) && !EightEachPart(b, pb)) std::abort();
  (void)(packager::ParseVersion("3.0.3") < pa);
  return 0;
}
