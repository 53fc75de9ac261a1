// The two start-up guards. Each returns when start-up may go on and ends the
// process itself when it must not: an installer built more than ten days ago
// warns and asks first, and a platform that already carries the tool is
// refused. Nothing is written to disk by either.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "payload/carried_files.h"
#include "payload/payload_tree.h"
// ParseVersion and the restriction itself, which every peer passes too.
#include "payload/platform_version.h"

namespace packager {

// What a guard decided.
enum class GuardVerdict { kGoOn, kExitOk, kExitFailure };

// The build-age check's view of the world.
struct BuildAgeInputs {
  const PayloadTree* payload = nullptr;
  std::function<std::chrono::system_clock::time_point()> now;
  // One answer line, up to and including its line feed; nullopt when the
  // input ends or fails first.
  std::function<std::optional<std::string>()> read_line;
};

// Whole days between `build` and `now`, as the age check counts them.
int64_t AgeInDays(std::chrono::system_clock::time_point now, std::chrono::system_clock::time_point build);

GuardVerdict CheckBuildAge(const BuildAgeInputs& inputs);

GuardVerdict CheckPlatformVersion(const std::string& version_file, const PayloadTree& payload);

// The report both guards end with when what the installer carries is
// broken: "contact support for the latest version", on standard error.
void ReportInstallerError();

// The contracts start-up relies on: they return, or end the process.
void CheckVersionOutdated();
void CheckVersionRestriction();

// Reads one line from `fd` (standard input) through a 4096-byte buffer.
std::optional<std::string> ReadAnswerLine(int fd = 0);

}  // namespace packager
