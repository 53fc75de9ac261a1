#include "payload/rpm_header.h"

#include <cstdint>

namespace packager {
namespace {

constexpr size_t kLeadSize = 96;
constexpr std::string_view kLeadMagic = "\xed\xab\xee\xdb";
constexpr std::string_view kHeaderMagic = "\x8e\xad\xe8\x01";
constexpr size_t kHeaderIntro = 16;  // magic, reserved, entry count, store size
constexpr size_t kEntrySize = 16;
constexpr uint32_t kArchTag = 1022;
constexpr uint32_t kStringType = 6;

uint32_t BigEndian32(std::string_view bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

struct Header {
  std::string_view entries;
  std::string_view store;
  size_t size = 0;  // from its magic to the end of its store
};

// The header at `at`, or an error naming `which`.
Result<Header> HeaderAt(std::string_view package, size_t at, std::string_view which) {
  if (package.size() < at + kHeaderIntro || package.substr(at, 4) != kHeaderMagic) {
    return Error("no " + std::string(which) + " header at byte " + std::to_string(at));
  }
  const uint64_t count = BigEndian32(package, at + 8);
  const uint64_t store = BigEndian32(package, at + 12);
  const uint64_t size = kHeaderIntro + count * kEntrySize + store;
  if (package.size() - at < size) return Error("the " + std::string(which) + " header is cut short");
  Header header;
  header.entries = package.substr(at + kHeaderIntro, count * kEntrySize);
  header.store = package.substr(at + kHeaderIntro + count * kEntrySize, store);
  header.size = size;
  return header;
}

}  // namespace

Result<std::string> RpmArchitecture(std::string_view package) {
  if (package.size() < kLeadSize || package.substr(0, 4) != kLeadMagic) {
    return Error("not an RPM package (no RPM lead)");
  }
  auto signature = HeaderAt(package, kLeadSize, "signature");
  if (!signature.ok()) return signature.error();
  // The main header starts on the next multiple of eight.
  const size_t main_at = kLeadSize + (signature.value().size + 7) / 8 * 8;
  auto main = HeaderAt(package, main_at, "main");
  if (!main.ok()) return main.error();
  const Header& header = main.value();
  for (size_t at = 0; at < header.entries.size(); at += kEntrySize) {
    if (BigEndian32(header.entries, at) != kArchTag) continue;
    const uint32_t offset = BigEndian32(header.entries, at + 8);
    if (BigEndian32(header.entries, at + 4) != kStringType || offset >= header.store.size()) break;
    const size_t end = header.store.find('\0', offset);
    if (end == std::string_view::npos) break;
    return std::string(header.store.substr(offset, end - offset));
  }
  return Error("the package header names no architecture");
}

}  // namespace packager
