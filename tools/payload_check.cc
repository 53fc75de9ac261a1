// Build-time check of an installer's payload and configuration, with the
// installer's own readers: it lists every fault and fails, so that an
// installer that cannot install is never made.
//   payload_check VARIANT CONFIG PAYLOAD_DIR ARCHITECTURE ENTRY...
// where each ENTRY is "--dir PATH" for a folder of the tree, or "--file PATH
// CONTENT SHOWN" for a file of the tree whose bytes are in CONTENT and which
// the faults name SHOWN (the payload's own file where the build stamped a
// copy).
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "base/file.h"
#include "config/build_settings.h"
#include "payload/payload_check.h"

// The configuration's readers link with the message catalogue, which names
// the download host; the check shows no message of the installer's.
namespace packager::build_settings {
std::string_view DownloadHost() { return "(payload check)"; }
}  // namespace packager::build_settings

namespace {

int Fail(const std::string& message) {
  (void)packager::WriteAll(2, "payload_check: " + message + "\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace packager;
  if (argc < 5) return Fail("usage: payload_check VARIANT CONFIG PAYLOAD_DIR ARCHITECTURE [--dir PATH | --file PATH CONTENT SHOWN]...");
  const std::string variant = argv[1];
  PayloadUnderCheck payload;
  payload.config_file = argv[2];
  payload.payload_dir = argv[3];
  payload.architecture = argv[4];
  auto document = ReadWholeFile(payload.config_file);
  if (!document.ok()) return Fail(document.error().message());
  payload.config_document = document.value();
  std::deque<std::string> contents;  // the tree's bytes, which must not move
  std::vector<PayloadEntry> entries;
  for (int i = 5; i < argc;) {
    if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc) {
      entries.push_back({argv[i + 1], true, {}});
      i += 2;
    } else if (std::strcmp(argv[i], "--file") == 0 && i + 3 < argc) {
      auto content = ReadWholeFile(argv[i + 2]);
      if (!content.ok()) return Fail(content.error().message());
      contents.push_back(std::move(content.value()));
      entries.push_back({argv[i + 1], false, contents.back()});
      payload.file_of.emplace(argv[i + 1], argv[i + 3]);
      i += 4;
    } else {
      return Fail(std::string("unexpected argument ") + argv[i]);
    }
  }
  const PayloadTree tree(std::move(entries));
  payload.tree = &tree;
  const std::vector<std::string> faults = PayloadFaults(payload);
  if (faults.empty()) return 0;
  std::string report = variant + ": this payload and configuration make an installer that cannot install "
                       "(-DPACKAGER_CHECK_PAYLOAD=OFF builds it anyway):\n";
  for (const auto& fault : faults) report += "  " + fault + "\n";
  (void)WriteAll(2, report);
  return 1;
}
