// Build-time helper for an installer's self-check.
//   installer_seal digest OUT PATH FILE [PATH FILE]...
//       writes OUT, a C++ source defining the digest of the payload whose
//       entry PATH holds the bytes of FILE, computed as the installer does
//   installer_seal seal EXECUTABLE
//       writes the executable's final size into its seal slot: the eight
//       bytes after the one occurrence of the seal marker
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "payload/payload_digest.h"
#include "payload/payload_tree.h"

namespace {

// Also spelled in cmake/PackagerVariant.cmake, which lays the slot.
constexpr char kSealMarker[] = "PACKAGER_SEALED_FILESIZE";

bool ReadFile(const char* path, std::string* content) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  content->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "installer_seal: %s\n", message.c_str());
  return 1;
}

int Digest(int argc, char** argv) {
  if (argc < 3 || argc % 2 != 1) return Fail("usage: digest OUT PATH FILE [PATH FILE]...");
  std::vector<std::string> contents((argc - 3) / 2);
  std::vector<packager::PayloadEntry> entries;
  for (int i = 3, k = 0; i < argc; i += 2, ++k) {
    if (!ReadFile(argv[i + 1], &contents[k])) return Fail(std::string("cannot read ") + argv[i + 1]);
    entries.push_back({argv[i], false, contents[k]});
  }
  const uint64_t digest = packager::PayloadDigestOf(packager::PayloadTree(std::move(entries)));
  char text[512];
  std::snprintf(text, sizeof text,
                "// Generated: the digest of an installer's payload.\n"
                "#include \"config/build_settings.h\"\n\n"
                "namespace packager::build_settings {\n"
                "uint64_t PayloadDigest() { return UINT64_C(0x%016" PRIx64 "); }\n"
                "}  // namespace packager::build_settings\n",
                digest);
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << text;
  return out ? 0 : Fail(std::string("cannot write ") + argv[2]);
}

int Seal(const char* path) {
  std::string content;
  if (!ReadFile(path, &content)) return Fail(std::string("cannot read ") + path);
  const std::string marker(kSealMarker);
  const size_t at = content.find(marker);
  if (at == std::string::npos) return Fail(std::string("no seal slot in ") + path);
  if (content.find(marker, at + 1) != std::string::npos) {
    return Fail(std::string("more than one seal slot in ") + path);
  }
  const size_t slot = at + marker.size();
  if (slot + 8 > content.size()) return Fail(std::string("seal slot cut short in ") + path);
  uint64_t size = content.size();
  for (int i = 0; i < 8; ++i) content[slot + i] = static_cast<char>(size >> (8 * i));
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(static_cast<std::streamoff>(slot));
  out.write(content.data() + slot, 8);
  return out ? 0 : Fail(std::string("cannot write ") + path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "digest") == 0) return Digest(argc, argv);
  if (argc == 3 && std::strcmp(argv[1], "seal") == 0) return Seal(argv[2]);
  return Fail("usage: installer_seal digest OUT PATH FILE... | seal EXECUTABLE");
}
