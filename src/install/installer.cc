#include "install/installer.h"

namespace packager {

std::unique_ptr<Installer> NewInstaller(std::shared_ptr<const Config> config, std::string lang) {
  return std::make_unique<Installer>(std::move(config), std::move(lang));
}

Status Installer::Install(bool /*local_only*/) {
  return Error("the installation is not part of this build yet (unfinished)");
}

}  // namespace packager
