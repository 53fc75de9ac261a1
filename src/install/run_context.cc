#include "install/run_context.h"

#include <utility>

#include "children/process.h"

namespace packager {

RunContext::RunContext(RunSettings settings)
    : stop(settings.stop),
      admission(std::move(settings.pacing)),
      link(settings.peers_copying_at_once ? LinkShare::Fixed(*settings.peers_copying_at_once)
                                          : LinkShare::FollowingTheLink()),
      remote(settings.runner ? std::move(settings.runner)
                             : ProcessRunner([this](const std::vector<std::string>& argv, ProcessOptions options) {
                                 options.admission = &admission;
                                 return RunProcess(argv, options);
                               }),
             std::move(settings.remote)) {}

}  // namespace packager
