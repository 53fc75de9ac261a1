// packager: installs the carried tool on this host and every online node of
// the cluster. Start-up order: the force scan, the run's preparation, the
// check that this file arrived whole, the build-age guard (unless --force),
// the platform-version guard, then the command.
#include <string>
#include <vector>

#include "startup/entry.h"
#include "startup/guards.h"

int main(int argc, char** argv) {
  using namespace packager;
  std::vector<std::string> args(argv, argv + argc);
  PrepareProcess();
  bool force = HasForceFlag(args);
  auto config = InitInstaller();
  if (!InstallerFileIsWhole()) return 1;
  if (!force) CheckVersionOutdated();
  CheckVersionRestriction();
  return Dispatch(config, args);
}
