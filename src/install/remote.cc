#include "install/remote.h"

#include <cerrno>
#include <sys/stat.h>

#include "base/file.h"
#include "base/format.h"
#include "base/text.h"
#include "config/messages.h"
#include "children/process.h"

namespace packager {

Remote::Remote(ProcessRunner runner, RemoteSettings settings)
    : runner_(runner ? std::move(runner)
                     : [](const std::vector<std::string>& argv, const ProcessOptions& options) {
                         return RunProcess(argv, options);
                       }),
      settings_(std::move(settings)) {}

ProcessOutcome Remote::Ssh(const std::string& address, const std::string& command, bool capture_stderr) const {
  ProcessOptions options;
  options.capture_stderr = capture_stderr;
  return runner_({"ssh", "root@" + address, command}, options);
}

namespace {

// The host part of rsync's destination. rsync reads "HOST::PATH" as its
// daemon's syntax, so an IPv6 literal such as ::1 goes in brackets, which
// rsync takes off before it hands the host to ssh.
std::string RsyncHost(const std::string& address) {
  if (address.find(':') == std::string::npos || address.front() == '[') return address;
  return "[" + address + "]";
}

// "<failure>: <error output>", the output as received or trimmed.
Status FailureWithOutput(const ProcessOutcome& run, bool trim_error_output) {
  if (!run.failure) return {};
  return Errorf("%s: %s", {run.failure->message(), trim_error_output ? TrimSpace(run.err) : run.err});
}

}  // namespace

Status Remote::Run(const std::string& address, const std::string& command) const {
  return FailureWithOutput(Ssh(address, command), false);
}

Status Remote::Exec(const std::string& address, const std::string& command) const {
  return FailureWithOutput(Ssh(address, command), true);
}

// Nothing but the shell's own read and printf, and test: no program to
// start on the node, and one that a node lacks cannot fail the answer. A
// file that is missing or unreadable leaves the line empty; the command
// ends with printf's status, so a failure is ssh's (the node was not
// reached), never the file's.
Result<std::string> Remote::FirstLine(const std::string& address, const std::string& path) const {
  const std::string command =
      Format("line=; test -r %s && IFS= read -r line < %s; printf '%%s\\n' \"$line\"", {path, path});
  ProcessOptions options;
  options.capture_stdout = true;
  ProcessOutcome run = runner_({"ssh", "root@" + address, command}, options);
  if (auto err = FailureWithOutput(run, false)) return *err;
  return run.out;
}

// An upgrade leaves the carried package alone in the node's database: it
// replaces an earlier or a later build of the tool (--force lets it go
// down, and reinstall the same), where an install would register the
// carried one beside it. The platform's fallback, busybox's rpm applet, is
// another program: it has no upgrade and keeps no database, and is called
// without options, passing nothing it may not accept.
std::string Remote::RpmCommand(const std::string& address) const {
  if (!Ssh(address, "test -f /usr/bin/rpm", false).failure) return "/usr/bin/rpm --force -U";
  return "/qo/bin/busybox/rpm -i";
}

Status Remote::Rsync(const std::string& address, const std::string& local_path,
                     std::function<void()> on_start) const {
  if (address.empty()) return MessageError("IP 地址为空，无法同步文件");
  // The address leads rsync's destination argument: one that starts with a
  // dash would be read as an option.
  if (address[0] == '-') return MessageError("IP 地址无效，无法同步文件: %s", {address});
  if (!IsExecutableFile(settings_.rsync_path)) return MessageError("文件同步功能异常，请检查同步工具");
  struct stat status;
  if (::stat(local_path.c_str(), &status) != 0) {
    return MessageError("同步路径异常，无法访问路径: %v", {SystemError("stat", local_path, errno)});
  }
  // rsync's own I/O time-out is the only limit on a copy: a peer that
  // stops answering fails after six seconds instead of holding its worker,
  // and so the whole distribution, forever.
  std::vector<std::string> argv = {settings_.rsync_path, "-az", "--timeout=6"};
  std::string source = local_path;
  if (S_ISDIR(status.st_mode)) {
    argv.push_back(Format("--rsync-path=mkdir -p %s && rsync", {local_path}));
    if (source.empty() || source.back() != '/') source += "/";
  }
  argv.push_back(source);
  argv.push_back(Format("%s:%s", {RsyncHost(address), source}));
  ProcessOptions options;
  options.on_start = std::move(on_start);
  ProcessOutcome outcome = runner_(argv, options);
  if (!outcome.failure) return {};
  return MessageError("文件同步失败: %v，%s", {*outcome.failure, outcome.err});
}

Status Remote::AddCompletion(const std::string& address) const {
  const std::string command = Format("grep -q -F -- %q %q || printf '%%s\\n' %q >> %q",
                                     {settings_.completion_line, settings_.root_profile_path,
                                      settings_.completion_line, settings_.root_profile_path});
  if (auto err = Run(address, command)) {
    return MessageError("添加命令补全配置失败: %w", {*err});
  }
  return {};
}

}  // namespace packager
