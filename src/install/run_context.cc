#include "install/run_context.h"

namespace packager {

RunContext::RunContext(const RunSettings& settings)
    : children(settings.pacing, OpenPidfd, settings.stop_grace),
      link(settings.peers_copying_at_once ? LinkShare::Fixed(*settings.peers_copying_at_once)
                                          : LinkShare::FollowingTheLink()),
      remote(settings.runner ? settings.runner
                             : ProcessRunner([this](const std::vector<std::string>& argv, const ProcessOptions& options) {
                                 return children.Run(argv, options);
                               }),
             settings.remote) {}

}  // namespace packager
