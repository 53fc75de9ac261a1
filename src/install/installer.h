// The object of the installation: the parsed configuration and the language
// the run started in. Built once by the entry point after the guards passed.
#pragma once

#include <memory>
#include <string>

#include "base/error.h"
#include "config/config.h"
#include "payload/payload_tree.h"

namespace packager {

class Installer {
 public:
  Installer(std::shared_ptr<const Config> config, std::string lang)
      : config(std::move(config)), lang(std::move(lang)) {}

  // Installs on this host and, unless `local_only`, on every online peer.
  Status Install(bool local_only);
  // Writes the help screen to standard output.
  void ShowHelp() const;

  std::shared_ptr<const Config> config;
  // Left empty: the operations reach the payload through payloadFS().
  const PayloadTree* files = nullptr;
  // The language at construction; messages follow currentLang() instead.
  std::string lang;
};

std::unique_ptr<Installer> NewInstaller(std::shared_ptr<const Config> config, std::string lang);

}  // namespace packager
