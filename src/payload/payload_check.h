// What the build checks before it makes an installer: that the installer
// can install. A payload or a configuration the installer cannot use would
// otherwise be found on the operator's cluster, after the plugin cleanup
// has run on every peer. The check reads them with the installer's own
// readers (the configuration's parser, the payload tree, the guard file's
// and the version file's readers) and the package's header, and lists every
// fault, one line each, naming the file, the entry and what is wrong.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "payload/payload_tree.h"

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
};

// Every fault, in the order of the files: the configuration and its path
// guide, the package, the guard file, the version file. None when the
// installer can install.
std::vector<std::string> PayloadFaults(const PayloadUnderCheck& payload);

}  // namespace packager
