// What one installing run hands down to every step, as one object: its
// stop, the pacing of the children it starts, its turns on the link, and
// the remote calls that start those children through that pacing. The
// entry point builds it from the build's settings; tests build one with a
// recorder for a runner. Nothing of it is the process's: two runs in one
// process (tests) pace and share nothing.
#pragma once

#include <optional>
#include <stop_token>

#include "children/child_admission.h"
#include "install/link_share.h"
#include "install/remote.h"

namespace packager {

struct RunSettings {
  std::stop_token stop{};
  // No floor: no pacing.
  ChildAdmission::Pacing pacing{};
  // A fixed number of turns, 0 for every peer at once; none follows the link.
  std::optional<size_t> peers_copying_at_once = 0;
  RemoteSettings remote{};
  // Starts the children; none starts them through the run's pacing.
  ProcessRunner runner{};
};

class RunContext {
 public:
  // Children unpaced, every peer copying at once, RunProcess their runner.
  RunContext();
  explicit RunContext(const RunSettings& settings);
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  const std::stop_token stop;
  ChildAdmission admission;
  LinkShare link;
  Remote remote;
};

}  // namespace packager
