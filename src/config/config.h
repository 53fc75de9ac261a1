// The installer's own configuration: one YAML document carried inside the
// executable, parsed once at start-up and read-only afterwards. It names the
// tool, the two command words, the language flag file, the path guide (where
// each payload item goes on the host) and the texts of the help screen and of
// the end of an installation.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace packager {

// One entry of the path guide.
struct PathGuideItem {
  std::string source;  // path inside the payload tree
  std::string target;  // path on the host
  std::string type;    // copy mode: "file", "files", "dir" or "all"
};

struct Config {
  std::string name;
  std::string dist_path;
  std::string install_path;
  // Read because the document carries it. Nothing checks the host against
  // it: the executable is built for one architecture, so a host it starts
  // on is one it runs on.
  std::vector<std::string> support_arch;
  std::string init_cmd;
  std::string local_install_cmd;
  std::string international_flag;
  std::vector<PathGuideItem> etc_path_guide;
  std::string init_description;
  std::string init_description_en;
  std::string post_description;
  std::string post_description_en;

  // The help-screen description in the current language, with every
  // "{{initCmd}}" replaced by the two command words joined by "/".
  std::string GetInitDescription() const;
  // The closing text in the current language.
  const std::string& GetPostDescription() const;
  // The entry whose target the package step installs: the first whose
  // target ends in ".rpm"; null when none does.
  const PathGuideItem* PackageItem() const;
};

// The four copy modes of a path-guide entry.
bool IsKnownCopyType(std::string_view type);

// Parses a configuration document. Unknown keys are ignored and missing keys
// leave their fields empty; syntax errors, a key given twice in one mapping
// and values of the wrong kind fail.
Result<std::shared_ptr<const Config>> LoadConfig(std::string_view document);

// The top-level keys of a document that LoadConfig does not read (a
// misspelt "etcPathGide"), in the document's order.
std::vector<std::string> UnreadConfigKeys(std::string_view document);

}  // namespace packager
