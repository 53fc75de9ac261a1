// Start-up and command dispatch: prepare the run (working directory,
// configuration, language), then do exactly one of the full installation,
// the local installation or the help screen, chosen by argument 1.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "config/config.h"
#include "install/installer.h"

namespace packager {

// True when an argument from position 1 on is exactly "--force".
bool HasForceFlag(const std::vector<std::string>& args);

// Moves into the executable's directory, parses the carried configuration
// and detects the language; from then on a failed write to standard output
// is said on standard error. On failure it reports on standard error and
// ends the process with status 1.
std::shared_ptr<const Config> InitInstaller();

// The steps of InitInstaller that can fail, for testing without exiting.
Result<std::shared_ptr<const Config>> InitializeRun(std::string_view document);

// Compares the size of this executable's file with the size the build
// sealed into it, before anything reads the payload: a copy cut short is
// reported in one line on standard error. False when the file is not whole.
bool InstallerFileIsWhole();

// Makes the process fit for its run, before anything else:
// - standard input, output and error are open (the null device stands in
//   for a closed one), so no file or pipe the installer opens later takes
//   their place and receives its messages;
// - a reader of standard output that goes away (a closed pipe, a `head`)
//   costs the lost messages only, never the installation: SIGPIPE is
//   ignored and such writes are dropped;
// - SIGCHLD is at its default, whatever the starter set: ignored, the
//   kernel would reap every child itself and no child's end could be read;
// - the soft limit on open files is raised to the hard limit, as a
//   distribution holds pipes to one child per peer at once.
void PrepareProcess();

// Runs the command that argument 1 selects; returns the exit status. The
// installing commands first refuse to run as any user but root, then check
// the payload against its recorded digest, then take the host's
// installation lock, which a run already holding it makes them refuse;
// then they build the run whole (InstallRun) and install.
int Dispatch(std::shared_ptr<const Config> config, const std::vector<std::string>& args,
             const PlatformPaths& platform = {});

}  // namespace packager
