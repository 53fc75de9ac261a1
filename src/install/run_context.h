// What one installing run hands down to every step, as one object: its
// children (their table, their pacing and the run's one stop), its turns on
// the link, and the remote calls that start those children. The entry point
// builds it from the build's settings; tests build one with a recorder for
// a runner. Nothing of it is the process's: two runs in one process (tests)
// pace and share nothing.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

#include "children/child_set.h"
#include "install/link_share.h"
#include "install/remote.h"

namespace packager {

struct RunSettings {
  // No floor: no pacing.
  ChildAdmission::Pacing pacing{};
  // From the children's SIGTERM to their SIGKILL when the run is stopped.
  std::chrono::milliseconds stop_grace = ChildSet::kStopGrace;
  // A fixed number of turns, 0 for every peer at once; none: the turns
  // follow the link (LinkShare::FollowingTheLink), as the build's setting
  // "follow" has it.
  std::optional<size_t> peers_copying_at_once = 0;
  RemoteSettings remote{};
  // Starts the children; none starts them as the run's (children.Run).
  ProcessRunner runner{};
};

class RunContext {
 public:
  explicit RunContext(const RunSettings& settings = {});
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  ChildSet children;
  LinkShare link;
  Remote remote;
};

}  // namespace packager
