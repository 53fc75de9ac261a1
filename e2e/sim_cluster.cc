#include "e2e/sim_cluster.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string_view>

#include "base/file.h"
#include "children/spawn_setup.h"

extern char** environ;

namespace packager::e2e {

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

std::string SimclusterTool() { return PACKAGER_SIMCLUSTER; }
std::string PackagerPath() { return PACKAGER_EXECUTABLE; }
std::string Aarch64PackagerPath() { return PACKAGER_AARCH64_EXECUTABLE; }
// ctest names the shared cluster it hands a test as "id:2,slots:1"; a test
// run by hand takes the first.
std::string SharedClusterDir() {
  std::string id = "0";
  if (const char* group = std::getenv("CTEST_RESOURCE_GROUP_0_CLUSTER")) {
    const std::string_view text = group;
    if (text.starts_with("id:")) id = std::string(text.substr(3, text.find(',') - 3));
  }
  return std::string(PACKAGER_CLUSTER_DIR) + "/" + id;
}
std::string BinaryDir() { return PACKAGER_BINARY_DIR; }

SimCluster::~SimCluster() {
  if (owned_) (void)Down();
}

ProcessOutcome SimCluster::Tool(const std::vector<std::string>& args, const std::string& input) const {
  std::vector<std::string> argv = {SimclusterTool()};
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessOptions options;
  options.capture_stdout = true;
  std::string input_path;
  if (!input.empty()) {
    char pattern[] = "/tmp/simcluster-input-XXXXXX";
    int fd = ::mkstemp(pattern);
    if (fd >= 0) ::close(fd);
    input_path = pattern;
    std::ofstream(input_path, std::ios::binary) << input;
    options.stdin_path = input_path;
  }
  ProcessOutcome outcome = RunProcess(argv, options);
  if (!input_path.empty()) ::unlink(input_path.c_str());
  return outcome;
}

Status SimCluster::Up(const std::vector<std::string>& nodes, const std::string& link_rate) {
  // Held for this test process: a run killed before the handle ends
  // still leaves no cluster.
  std::vector<std::string> args = {"up", dir_, "--while", std::to_string(::getpid())};
  if (!link_rate.empty()) args.insert(args.end(), {"--rate", link_rate});
  args.insert(args.end(), nodes.begin(), nodes.end());
  owned_ = true;
  auto outcome = Tool(args);
  if (outcome.failure) return Error("simcluster up: " + outcome.err);
  return {};
}

Status SimCluster::Down() {
  owned_ = false;
  auto outcome = Tool({"down", dir_});
  if (outcome.failure) return Error("simcluster down: " + outcome.err);
  return {};
}

Status SimCluster::Reset(const std::vector<std::string>& nodes) {
  std::vector<std::string> args = {"reset", dir_};
  args.insert(args.end(), nodes.begin(), nodes.end());
  auto outcome = Tool(args);
  if (outcome.failure) return Error("simcluster reset: " + outcome.err);
  return {};
}

ProcessOutcome SimCluster::Run(const std::string& node, const std::vector<std::string>& argv,
                               const std::string& input) const {
  std::vector<std::string> args = {"run", dir_, node, "--"};
  args.insert(args.end(), argv.begin(), argv.end());
  return Tool(args, input);
}

ProcessOutcome SimCluster::Shell(const std::string& node, const std::string& command,
                                 const std::string& input) const {
  return Run(node, {"sh", "-c", command}, input);
}

std::string SimCluster::Ip(const std::string& node) const {
  return Trimmed(Tool({"ip", dir_, node}).out);
}

std::string SimCluster::MemberFileOf(const std::vector<std::string>& nodes) const {
  std::string text = "{\"nodelist\": {";
  for (size_t i = 0; i < nodes.size(); ++i) {
    text += (i ? ", \"" : "\"") + nodes[i] + "\": {\"id\": " + std::to_string(i + 1) +
            ", \"online\": 1, \"ip\": \"" + Ip(nodes[i]) + "\"}";
  }
  return text + "}}\n";
}

Status SimCluster::Put(const std::string& node, const std::string& source,
                       const std::string& target) const {
  auto outcome = Tool({"put", dir_, node, source, target});
  if (outcome.failure) return Error("simcluster put: " + outcome.err);
  return {};
}

Status SimCluster::Write(const std::string& node, const std::string& path,
                         const std::string& content) const {
  auto outcome = Run(node, {"sh", "-c", "mkdir -p \"$(dirname \"$1\")\" && cat > \"$1\"", "write", path},
                     content);
  if (outcome.failure) return Error("write " + path + " on " + node + ": " + outcome.err);
  return {};
}

std::optional<std::string> SimCluster::Read(const std::string& node, const std::string& path) const {
  auto outcome = Run(node, {"cat", path});
  if (outcome.failure) return std::nullopt;
  return outcome.out;
}

bool SimCluster::ToolInstalled(const std::string& node) const {
  return !Shell(node,
                "if [ -f /usr/bin/rpm ]; then exec rpm -q vorn >/dev/null; fi\n"
                "package=/qo/data/local/vorn.rpm files=$(mktemp -d) && cd \"$files\" &&\n"
                "busybox rpm2cpio \"$package\" | busybox cpio -id 2>/dev/null &&\n"
                "list=$(/qo/bin/busybox/rpm -qpl \"$package\") && [ -n \"$list\" ] || exit 1\n"
                "for f in $list; do cmp -s \"./$f\" \"$f\" || exit 1; done\n"
                "/qo/bin/vorn --version >/dev/null")
              .failure;
}

namespace {

std::vector<std::string> OnNode(const SimCluster& cluster, const std::string& node, const std::vector<std::string>& argv) {
  std::vector<std::string> args = {SimclusterTool(), "run", cluster.dir(), node, "--"};
  args.insert(args.end(), argv.begin(), argv.end());
  return args;
}

}  // namespace

WatchedRun::WatchedRun(const SimCluster& cluster, const std::string& node, const std::vector<std::string>& argv,
                       bool in_terminal) {
  const auto args = OnNode(cluster, node, argv);
  if (!Start(args, {}, in_terminal)) {
    ended_ = true;
    outcome_.failure = Error("cannot start " + args[0]);
  }
}

WatchedRun::WatchedRun(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env) {
  if (!Start(argv, extra_env, false)) {
    ended_ = true;
    outcome_.failure = Error("cannot start " + argv[0]);
  }
}

bool WatchedRun::Start(std::vector<std::string> args, std::vector<std::string> env, bool in_terminal) {
  for (char** entry = environ; *entry; ++entry) env.push_back(*entry);
  Pipe out, err;
  std::string terminal;
  if (in_terminal) {
    // The terminal's master side is read as standard output.
    out.read = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (out.read < 0 || ::grantpt(out.read) != 0 || ::unlockpt(out.read) != 0) return false;
    terminal = ::ptsname(out.read);
  } else if (!out.Open() || !err.Open()) {
    return false;
  }
  SpawnSetup setup;
  if (setup.error == 0 && in_terminal) {
    // A session leader that opens a terminal takes it as its controlling
    // terminal; the session is set up before the file actions run.
    setup.Check(posix_spawn_file_actions_addopen(&setup.actions, 0, terminal.c_str(), O_RDWR, 0));
    setup.Check(posix_spawn_file_actions_adddup2(&setup.actions, 0, 1));
    setup.Check(posix_spawn_file_actions_adddup2(&setup.actions, 0, 2));
    setup.Check(posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSID));
  } else if (setup.error == 0) {
    setup.Check(posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0));
    setup.Check(posix_spawn_file_actions_adddup2(&setup.actions, out.write, 1));
    setup.Check(posix_spawn_file_actions_adddup2(&setup.actions, err.write, 2));
    // A process group of its own, which a test can signal as a terminal would.
    setup.Check(posix_spawnattr_setpgroup(&setup.attributes, 0));
    setup.Check(posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP));
  }
  std::vector<char*> raw, raw_env;
  for (auto& arg : args) raw.push_back(arg.data());
  raw.push_back(nullptr);
  for (auto& entry : env) raw_env.push_back(entry.data());
  raw_env.push_back(nullptr);
  if (setup.error != 0 ||
      posix_spawnp(&pid_, args[0].c_str(), &setup.actions, &setup.attributes, raw.data(), raw_env.data()) != 0) {
    pid_ = -1;
    return false;
  }
  out.CloseWrite();
  err.CloseWrite();
  std::swap(out_fd_, out.read);
  std::swap(err_fd_, err.read);
  return true;
}

WatchedRun::~WatchedRun() {
  if (!ended_ && pid_ > 0) (void)Wait(0);
  if (out_fd_ >= 0) ::close(out_fd_);
  if (err_fd_ >= 0) ::close(err_fd_);
}

bool WatchedRun::ReadSome(int milliseconds) {
  pollfd fds[2];
  int count = 0;
  for (int fd : {out_blocked_ ? -1 : out_fd_, err_fd_}) {
    if (fd >= 0) fds[count++] = {fd, POLLIN, 0};
  }
  if (count == 0) return false;
  if (::poll(fds, count, milliseconds) <= 0) return true;
  for (int i = 0; i < count; ++i) {
    if (fds[i].revents == 0) continue;
    char buffer[4096];
    ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
    const bool is_out = fds[i].fd == out_fd_;
    if (got > 0) {
      (is_out ? outcome_.out : outcome_.err).append(buffer, static_cast<size_t>(got));
    } else {
      ::close(fds[i].fd);
      (is_out ? out_fd_ : err_fd_) = -1;
    }
  }
  return true;
}

std::optional<size_t> WatchedRun::WaitForOut(const std::string& text, int seconds, size_t from) {
  std::optional<size_t> found;
  WaitUntil(
      [&](const std::string& out) {
        size_t at = out.find(text, from);
        if (at != std::string::npos) found = at + text.size();
        return found.has_value();
      },
      seconds);
  return found;
}

bool WatchedRun::WaitUntil(const std::function<bool(const std::string& out)>& done, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    if (done(outcome_.out)) return true;
    if (std::chrono::steady_clock::now() >= deadline || !ReadSome(100)) return done(outcome_.out);
  }
}

bool WatchedRun::BlockOut(int seconds) {
  if (out_fd_ < 0) return false;
  // A write end of its own, non-blocking, on the same pipe: the program's
  // end keeps its blocking writes.
  const int filler = ::open(("/proc/self/fd/" + std::to_string(out_fd_)).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (filler < 0) return false;
  const std::string chunk(4096, '.');
  while (::write(filler, chunk.data(), chunk.size()) > 0) {
  }
  ::close(filler);
  out_blocked_ = true;
  const std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
  for (int i = 0; i < seconds * 20; ++i) {
    if (DIR* dir = ::opendir(tasks.c_str())) {
      bool writing = false;
      while (dirent* entry = ::readdir(dir)) {
        auto wchan = ReadWholeFile(tasks + "/" + entry->d_name + "/wchan");
        // "pipe_write", or "anon_pipe_write" on newer kernels.
        writing = writing || (wchan.ok() && wchan.value().find("pipe_write") != std::string::npos);
      }
      ::closedir(dir);
      if (writing) return true;
    }
    ::usleep(50'000);
  }
  return false;
}

void WatchedRun::Signal(int signal, To to) const {
  if (pid_ <= 0 || ended_) return;
  if (to != To::kGroup) ::kill(pid_, signal);
  if (to != To::kProgram) ::kill(-pid_, signal);
}

ProcessOutcome WatchedRun::Wait(int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline && ReadSome(100)) {
  }
  if (!ended_) {
    int status = 0;
    bool reaped = false;
    // Output that is no longer read never ends: the program's own end is
    // what counts.
    while (out_blocked_ && !reaped && std::chrono::steady_clock::now() < deadline) {
      reaped = ::waitpid(pid_, &status, WNOHANG) == pid_;
      if (!reaped) ::usleep(50'000);
    }
    if (!reaped && (out_fd_ >= 0 || err_fd_ >= 0)) {
      // Still writing after the time given: it hangs.
      ::kill(pid_, SIGKILL);
      outcome_.failure = Error("still running after " + std::to_string(seconds) + " s; killed");
    }
    while (!reaped && ::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    ended_ = true;
    if (WIFEXITED(status)) {
      outcome_.exit_status = WEXITSTATUS(status);
      if (!outcome_.failure && outcome_.exit_status != 0) outcome_.failure = Error("exit status " + std::to_string(outcome_.exit_status));
    } else if (!outcome_.failure) {
      outcome_.failure = Error("signal " + std::to_string(WTERMSIG(status)));
    }
  }
  return outcome_;
}

bool ProcessRunning(pid_t pid) {
  auto stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
  if (!stat.ok()) return false;
  const size_t close = stat.value().rfind(')');
  return close != std::string::npos && close + 2 < stat.value().size() && stat.value()[close + 2] != 'Z';
}

std::vector<pid_t> NodeProcessesNamed(const SimCluster& cluster, const std::string& node,
                                      const std::vector<std::string>& names) {
  std::vector<pid_t> found;
  char link[256];
  auto wanted = ReadWholeFile(cluster.dir() + "/nodes/" + node + "/mntns");
  if (!wanted.ok()) return found;
  const std::string ns = Trimmed(wanted.value());
  DIR* proc = ::opendir("/proc");
  if (!proc) return found;
  while (dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    const std::string base = std::string("/proc/") + entry->d_name;
    ssize_t length = ::readlink((base + "/ns/mnt").c_str(), link, sizeof link - 1);
    if (length <= 0 || std::string(link, static_cast<size_t>(length)) != ns) continue;
    auto comm = ReadWholeFile(base + "/comm");
    if (!comm.ok()) continue;
    const std::string name = Trimmed(comm.value());
    for (const auto& wanted_name : names) {
      if (name == wanted_name && ProcessRunning(std::atoi(entry->d_name))) found.push_back(std::atoi(entry->d_name));
    }
  }
  ::closedir(proc);
  return found;
}

}  // namespace packager::e2e
