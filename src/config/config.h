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
  std::string Source;  // path inside the payload tree
  std::string Target;  // path on the host
  std::string Type;    // copy mode: "file", "files", "dir" or "all"
};

struct Config {
  std::string Name;
  std::string DistPath;
  std::string InstallPath;
  // Read because the document carries it; nothing checks the host against
  // it, as every platform host runs one of these.
  std::vector<std::string> SupportArch;
  std::string InitCmd;
  std::string LocalInstallCmd;
  std::string InternationalFlag;
  std::vector<PathGuideItem> EtcPathGuide;
  std::string InitDescription;
  std::string InitDescriptionEn;
  std::string PostDescription;
  std::string PostDescriptionEn;

  // The help-screen description in the current language, with every
  // "{{initCmd}}" replaced by the two command words joined by "/".
  std::string GetInitDescription() const;
  // The closing text in the current language.
  const std::string& GetPostDescription() const;
  // Chooses the run's language from InternationalFlag (see DetectLanguage).
  void SetLanguage() const;
};

// Parses a configuration document. Unknown keys are ignored and missing keys
// leave their fields empty; syntax errors, a key given twice in one mapping
// and values of the wrong kind fail.
Result<std::shared_ptr<const Config>> LoadConfig(std::string_view document);

}  // namespace packager
