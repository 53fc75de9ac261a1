// What the build checks before it makes an installer: that the installer
// can install. A payload or a configuration the installer cannot use would
// otherwise be found on the operator's cluster, after the plugin cleanup
// has run on every peer. The check reads them with the installer's own
// readers (the configuration's parser, the payload tree, the guard file's
// and the version file's readers) and the package's header, and the texts
// that reach the peers' shell as that shell would read them
// (payload/shell_reading.h); it lists every fault, one line each, naming
// the file, the entry and what is wrong.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "payload/payload_tree.h"
#include "payload/shell_reading.h"

namespace packager {

struct PayloadUnderCheck {
  std::string config_file;      // named in the configuration's faults
  std::string config_document;
  std::string payload_dir;      // named for a file the payload lacks
  const PayloadTree* tree = nullptr;
  // The file each tree path was read from, as the faults name it.
  std::map<std::string, std::string, std::less<>> file_of;
  // The processor the installer is built for, as rpm names it ("x86_64").
  std::string architecture;
  // The installer's own texts that reach the peers' shell.
  std::vector<CompiledShellText> compiled_texts = CompiledShellTexts();
};

// Where the faults say the compiled texts are written.
inline constexpr std::string_view kCompiledTextsFile = "src/config/carried_tool.h";

// Every fault, in the order of the files: the configuration and its path
// guide, the package, the guard file, the version file, the compiled texts.
// None when the installer can install.
std::vector<std::string> PayloadFaults(const PayloadUnderCheck& payload);

}  // namespace packager
