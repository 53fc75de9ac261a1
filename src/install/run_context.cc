#include "install/run_context.h"

#include "children/process.h"

namespace packager {

RunContext::RunContext() : RunContext(RunSettings()) {}

RunContext::RunContext(const RunSettings& settings)
    : stop(settings.stop),
      admission(settings.pacing),
      link(settings.peers_copying_at_once ? LinkShare::Fixed(*settings.peers_copying_at_once)
                                          : LinkShare::FollowingTheLink()),
      remote(settings.runner ? settings.runner
                             : ProcessRunner([this](const std::vector<std::string>& argv, ProcessOptions options) {
                                 options.admission = &admission;
                                 return RunProcess(argv, options);
                               }),
             settings.remote) {}

}  // namespace packager
