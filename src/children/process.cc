#include "children/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "base/file.h"
#include "base/text.h"
#include "children/child_set.h"
#include "children/spawn_setup.h"

extern char** environ;

namespace packager {
namespace {

Error StartError(const std::string& program, int errnum) {
  if (program.find('/') == std::string::npos && errnum == ENOENT) {
    return Error("exec: \"" + program + "\": executable file not found in $PATH");
  }
  return SystemError("fork/exec", program, errnum);
}

char* const* ChildEnvironment() {
  static const std::vector<std::string> strings = ChildEnvironmentOf(environ);
  static const std::vector<char*> pointers = [] {
    std::vector<char*> list;
    for (const auto& entry : strings) list.push_back(const_cast<char*>(entry.c_str()));
    list.push_back(nullptr);
    return list;
  }();
  return pointers.data();
}

// The child's streams and attributes. Every call is checked: a child
// started with half its set-up could write into another's pipe.
void SetUpChild(SpawnSetup& setup, const ProcessOptions& options, const Pipe& out, const Pipe& err) {
  if (setup.error != 0) return;
  setup.Check(posix_spawn_file_actions_addopen(&setup.actions, 0, options.stdin_path.c_str(), O_RDONLY, 0));
  setup.Check(options.capture_stdout
                  ? posix_spawn_file_actions_adddup2(&setup.actions, out.write, 1)
                  : posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0));
  setup.Check(options.capture_stderr
                  ? posix_spawn_file_actions_adddup2(&setup.actions, err.write, 2)
                  : posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0));
  // Every signal at its default, whatever this process did with it (it
  // ignores SIGPIPE, takes the ending signals on a signalfd, and may have
  // been started with some ignored: an ignored SIGTERM would keep a child
  // from the stop), and none blocked. A session of its own, without a
  // terminal: an ssh that would ask something (a host key, a password)
  // fails at once instead of waiting on a prompt the progress bar hides,
  // and Ctrl-C reaches the installer alone, which then ends its children.
  sigset_t none, defaults = EndingSignals();
  sigemptyset(&none);
  sigaddset(&defaults, SIGPIPE);
  setup.Check(posix_spawnattr_setsigmask(&setup.attributes, &none));
  setup.Check(posix_spawnattr_setsigdefault(&setup.attributes, &defaults));
  setup.Check(posix_spawnattr_setflags(&setup.attributes,
                                       POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID));
}

// Reads both pipes until each reaches its end, through a buffer on the
// heap: the workers that run children have small stacks.
void Drain(Pipe* out, std::string* out_text, Pipe* err, std::string* err_text) {
  constexpr size_t kChunk = 16384;
  const std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(kChunk);
  for (;;) {
    pollfd fds[2];
    std::string* sinks[2];
    Pipe* pipes[2];
    nfds_t count = 0;
    for (auto [pipe, text] : {std::pair{out, out_text}, std::pair{err, err_text}}) {
      if (pipe->read < 0) continue;
      fds[count] = {pipe->read, POLLIN, 0};
      sinks[count] = text;
      pipes[count] = pipe;
      ++count;
    }
    if (count == 0) return;
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      for (nfds_t i = 0; i < count; ++i) pipes[i]->CloseRead();
      return;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      ssize_t got = ::read(fds[i].fd, buffer.get(), kChunk);
      if (got > 0) {
        sinks[i]->append(buffer.get(), static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        pipes[i]->CloseRead();
      }
    }
  }
}

void SetEnd(ProcessOutcome& outcome, int status) {
  if (WIFEXITED(status)) {
    outcome.exit_status = WEXITSTATUS(status);
    if (outcome.exit_status != 0) outcome.failure = Error("exit status " + std::to_string(outcome.exit_status));
  } else if (WIFSIGNALED(status)) {
    outcome.failure = Error("signal: " + AsReasonText(::strsignal(WTERMSIG(status))));
  }
}

}  // namespace

std::vector<std::string> ChildEnvironmentOf(char* const* environment) {
  // ssh before 8.4 ignores SSH_ASKPASS_REQUIRE: without SSH_ASKPASS and
  // DISPLAY it has no window to open.
  constexpr std::string_view kLeftOut[] = {"SSH_ASKPASS_REQUIRE=", "SSH_ASKPASS=", "DISPLAY="};
  std::vector<std::string> copy;
  for (char* const* entry = environment; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    bool left_out = false;
    for (std::string_view name : kLeftOut) left_out = left_out || text.substr(0, name.size()) == name;
    if (!left_out) copy.emplace_back(text);
  }
  copy.emplace_back("SSH_ASKPASS_REQUIRE=never");
  return copy;
}

ProcessOutcome RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  ChildSet own;
  return own.Run(argv, options);
}

ProcessOutcome ChildSet::Run(const std::vector<std::string>& argv, const ProcessOptions& options) {
  ProcessOutcome outcome;
  auto fail = [&](Error error) {
    outcome.failure = std::move(error);
    return std::move(outcome);
  };
  if (argv.empty()) return fail(Error("exec: no command"));
  auto not_started = [&] { return fail(Error("not started: the run is being interrupted")); };
  // The pieces of the child's life are declared in its order and end in
  // reverse: its entry in the table is given up before its pipes close, and
  // the admission last, once the child has been reaped.
  //
  // Admit: before the pipes, so a worker waiting for its place holds no
  // descriptor, and thousands of waiting peers stay within the host's limit
  // on open files.
  std::optional<ChildAdmission::Place> admitted = admission_.Admit(stop());
  if (!admitted) return not_started();
  Pipe out, err;
  if ((options.capture_stdout && !out.Open()) || (options.capture_stderr && !err.Open())) {
    return fail(SystemError("pipe", argv[0], errno));
  }
  SpawnSetup setup;
  SetUpChild(setup, options, out, err);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  // Reserve: the spawn is in flight; refused once the run is stopping.
  std::optional<ChildTable::Entry> entry = table_.Reserve();
  if (!entry) return not_started();
  // Spawn.
  pid_t pid = -1;
  int spawned = setup.error;
  if (spawned == 0) {
    const auto spawn = argv[0].find('/') == std::string::npos ? posix_spawnp : posix_spawn;
    spawned = spawn(&pid, argv[0].c_str(), &setup.actions, &setup.attributes, args.data(), ChildEnvironment());
  }
  out.CloseWrite();
  err.CloseWrite();
  if (spawned != 0) return fail(StartError(argv[0], spawned));
  // List.
  entry->List(pid);
  outcome.started = true;
  if (options.on_start) options.on_start();
  // Drain: both pipes to their end.
  Drain(&out, &outcome.out, &err, &outcome.err);
  // Wait, without the table's lock and without reaping; then the table
  // reaps it.
  siginfo_t ended;
  while (::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) < 0) {
    if (errno != EINTR) return fail(SystemError("wait", argv[0], errno));
  }
  int status = 0;
  if (int error = entry->Reap(&status); error != 0) return fail(SystemError("wait", argv[0], error));
  table_.ReapOrphansNowAndThen();
  // Outcome.
  SetEnd(outcome, status);
  return outcome;
}

}  // namespace packager
