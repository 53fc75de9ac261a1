#include "startup/install_run.h"

#include <utility>

#include "config/messages.h"
#include "install/run_fault.h"

namespace packager {
namespace {

// The context, its children adopting the orphans before any child starts:
// one that started before would leave its orphans to init.
std::shared_ptr<RunContext> ContextAdoptingOrphans(const RunSettings& settings) {
  auto context = std::make_shared<RunContext>(settings);
  context->children.AdoptOrphans();
  return context;
}

}  // namespace

InstallRun::InstallRun(HostLock lock, std::shared_ptr<const Config> config, const PlatformPaths& platform,
                       const Settings& settings)
    : lock_(std::move(lock)),
      context_(ContextAdoptingOrphans(settings.run)),
      out_stop_(context_->children.stop()),
      board_(std::make_shared<NodeBoard>(context_->children.stop())),
      screen_(std::make_shared<Screen>()),
      installer_(std::move(config), context_, board_, screen_, platform),
      watch_(board_, context_->children, settings.watch),
      stall_reports_(board_, screen_, settings.stall_interval, context_->children.stop(),
                     [children = &context_->children] { children->RequestStop(); }) {}

int InstallRun::Install(bool local_only) {
  Status result;
  try {
    result = installer_.Install(local_only);
  } catch (...) {
    EndRunOnFault("main", [this] { context_->children.RequestStop(); });
  }
  // No stall report after the flow, nor a fault of the reporter's that
  // would stop a run already decided.
  stall_reports_.End();
  if (context_->children.stop_requested()) {
    // What each node went through is the report, whatever error the
    // cut-off step left.
    watch_.WriteSummaryOrWaitForExit();
    return 1;
  }
  if (result) {
    try {
      ComplainF(local_only ? "\n当前主机安装失败: %v\n" : "\n安装失败: %v\n", {*result});
    } catch (...) {
      // The failure stands without its line; every child has ended.
    }
    return 1;
  }
  return 0;
}

}  // namespace packager
