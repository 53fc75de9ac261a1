#include "startup/entry.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "base/console.h"
#include "base/file.h"
#include "base/format.h"
#include "config/build_settings.h"
#include "config/messages.h"
#include "children/child_admission.h"
#include "payload/self_check.h"
#include "startup/help.h"
#include "startup/install_run.h"

namespace packager {

bool HasForceFlag(const std::vector<std::string>& args) {
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--force") return true;
  }
  return false;
}

Result<std::shared_ptr<const Config>> InitializeRun(std::string_view document) {
  char path[PATH_MAX];
  ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length < 0) return SystemError("readlink", "/proc/self/exe", errno);
  // The executable's own folder: where an operator put it, and so where a
  // relative path in its run would point.
  const std::string_view executable(path, static_cast<size_t>(length));
  const size_t slash = executable.rfind('/');
  const std::string directory(slash == 0 ? std::string_view("/") : executable.substr(0, slash));
  if (::chdir(directory.c_str()) != 0) return SystemError("chdir", directory, errno);
  auto config = LoadConfig(document);
  if (!config.ok()) return config.error();
  DetectLanguage(config.value()->international_flag);
  return config.value();
}

namespace {

void SayOutFailure(std::string_view reason) { ComplainF("写入标准输出失败: %s\n", {reason}); }

}  // namespace

std::shared_ptr<const Config> InitInstaller() {
  auto config = InitializeRun(build_settings::CarriedConfigDocument());
  if (!config.ok()) {
    console::Err(Format("Installer exception: %v\n", {config.error()}));
    std::exit(1);
  }
  // In the run's language from here on.
  console::ReportOutFailureWith(SayOutFailure);
  return config.value();
}

namespace {

bool Reported(const Status& status) {
  if (!status) return false;
  console::Err(Format("%v\n", {*status}));
  return true;
}

}  // namespace

bool InstallerFileIsWhole() {
  return !Reported(CheckFileSize(std::string(kOwnExecutable), build_settings::RecordedFileSize()));
}

void PrepareProcess() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      // open() takes the lowest free descriptor: this one.
      if (::open("/dev/null", O_RDWR) < 0) break;
    }
  }
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGCHLD, SIG_DFL);
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

namespace {

// The run as this build sets it up.
InstallRun::Settings SettingsOfThisBuild() {
  InstallRun::Settings settings;
  settings.run.pacing = PacingOnTheseProcessors(build_settings::ChildrenPerProcessor(),
                                                std::chrono::seconds(build_settings::ChildSettleSeconds()));
  settings.run.peers_copying_at_once = build_settings::PeersCopyingAtOnce();
  settings.stall_interval = std::chrono::seconds(build_settings::StallReportSeconds());
  return settings;
}

}  // namespace

int Dispatch(std::shared_ptr<const Config> config, const std::vector<std::string>& args,
             const PlatformPaths& platform) {
  if (args.size() < 2) {
    ShowHelp(*config);
    return 0;
  }
  const std::string& command = args[1];
  if (command == config->init_cmd || command == config->local_install_cmd) {
    bool local_only = command != config->init_cmd;
    // Not root, the lock, the nodes' keys and the package manager would all
    // refuse, each in words that do not say why.
    if (const uid_t uid = ::geteuid(); uid != 0) {
      ComplainF("安装器必须以 root 身份运行（当前 uid 为 %d）\n", {static_cast<int64_t>(uid)});
      return 1;
    }
    // Before the first write: a damaged payload must never be installed.
    if (Reported(CheckPayloadDigest(CarriedPayload(), build_settings::PayloadDigest()))) return 1;
    // One installation per host, before anything is written or started.
    auto host_lock = HostLock::Take(platform.host_lock);
    if (!host_lock.ok() && Reported(host_lock.error())) return 1;
    InstallRun run(std::move(host_lock.value()), config, platform, SettingsOfThisBuild());
    return run.Install(local_only);
  }
  ShowHelp(*config);
  return 0;
}

}  // namespace packager
