#include "install/remote.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <mutex>

#include "base/test_support.h"
#include "config/language.h"
#include "children/process.h"

namespace packager {
namespace {

// Records every start and answers as told.
struct Recorder {
  std::mutex mutex;
  std::vector<std::vector<std::string>> calls;
  std::vector<ProcessOptions> options;
  ProcessOutcome answer;
  ProcessRunner runner() {
    return [this](const std::vector<std::string>& argv, const ProcessOptions& opts) {
      std::lock_guard<std::mutex> lock(mutex);
      calls.push_back(argv);
      options.push_back(opts);
      return answer;
    };
  }
};

ProcessOutcome Failed(int status, std::string err) {
  ProcessOutcome outcome;
  outcome.started = true;
  outcome.exit_status = status;
  outcome.failure = Error("exit status " + std::to_string(status));
  outcome.err = std::move(err);
  return outcome;
}

class RemoteCalls : public ::testing::Test {
 protected:
  Recorder recorder_;
  Remote remote_{recorder_.runner()};
  ScopedLanguage lang_{"zh_CN"};
};

TEST_F(RemoteCalls, SshRunsAreThreeArguments) {
  EXPECT_FALSE(remote_.Run("10.0.0.2", "rm -rf /qo/data/local/vorn/plugins"));
  EXPECT_FALSE(remote_.Exec("10.0.0.2", "/qo/bin/vorn --version"));
  EXPECT_EQ(remote_.RpmCommand("10.0.0.3"), "/usr/bin/rpm --force -U");
  ASSERT_EQ(recorder_.calls.size(), 3u);
  EXPECT_EQ(recorder_.calls[0], (std::vector<std::string>{"ssh", "root@10.0.0.2", "rm -rf /qo/data/local/vorn/plugins"}));
  EXPECT_EQ(recorder_.calls[1], (std::vector<std::string>{"ssh", "root@10.0.0.2", "/qo/bin/vorn --version"}));
  EXPECT_EQ(recorder_.calls[2], (std::vector<std::string>{"ssh", "root@10.0.0.3", "test -f /usr/bin/rpm"}));
  EXPECT_TRUE(recorder_.options[0].capture_stderr);
  EXPECT_FALSE(recorder_.options[2].capture_stderr);
  for (const auto& options : recorder_.options) {
    EXPECT_EQ(options.stdin_path, "/dev/null");
    EXPECT_FALSE(options.capture_stdout);
  }
}

TEST_F(RemoteCalls, FailureTextsKeepOrTrimTheNodesOutput) {
  recorder_.answer = Failed(1, "x\n");
  EXPECT_EQ(remote_.Run("n", "false")->message(), "exit status 1: x\n");
  EXPECT_EQ(remote_.Exec("n", "false")->message(), "exit status 1: x");
  EXPECT_EQ(remote_.RpmCommand("n"), "/qo/bin/busybox/rpm -i");
  recorder_.answer = Failed(255, "");
  EXPECT_EQ(remote_.Run("n", "true")->message(), "exit status 255: ");
  ProcessOutcome not_started;
  not_started.failure = Error("exec: \"ssh\": executable file not found in $PATH");
  recorder_.answer = not_started;
  EXPECT_EQ(remote_.Run("n", "true")->message(), "exec: \"ssh\": executable file not found in $PATH: ");
}

TEST_F(RemoteCalls, RsyncArgumentLists) {
  testing::TempDir dir;
  const std::string file = dir / "file";
  const std::string folder = dir / "folder";
  testing::WriteFile(file, "x");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(::symlink(folder.c_str(), (dir / "link").c_str()), 0);
  ASSERT_FALSE(remote_.Rsync("10.0.0.2", file));
  ASSERT_FALSE(remote_.Rsync("10.0.0.2", folder));
  ASSERT_FALSE(remote_.Rsync("10.0.0.2", folder + "/"));
  ASSERT_FALSE(remote_.Rsync("10.0.0.2", dir / "link"));
  using Args = std::vector<std::string>;
  EXPECT_EQ(recorder_.calls[0], (Args{"/usr/bin/rsync", "-az", "--timeout=6", file, "10.0.0.2:" + file}));
  EXPECT_EQ(recorder_.calls[1], (Args{"/usr/bin/rsync", "-az", "--timeout=6", "--rsync-path=mkdir -p " + folder + " && rsync",
                                      folder + "/", "10.0.0.2:" + folder + "/"}));
  EXPECT_EQ(recorder_.calls[2], (Args{"/usr/bin/rsync", "-az", "--timeout=6", "--rsync-path=mkdir -p " + folder + "/ && rsync",
                                      folder + "/", "10.0.0.2:" + folder + "/"}));
  EXPECT_EQ(recorder_.calls[3][3], "--rsync-path=mkdir -p " + dir / "link" + " && rsync");
  EXPECT_EQ(recorder_.calls[3][5], "10.0.0.2:" + dir / "link" + "/");
}

// rsync would read "::1:/path" as its daemon's syntax; ssh takes the
// literal as it is.
TEST_F(RemoteCalls, Ipv6PeerIsBracketedInRsyncsDestinationOnly) {
  struct Case {
    std::string address;
    std::string destination;
  };
  for (const Case& c : std::vector<Case>{{"::1", "[::1]:/etc/hostname"},
                                         {"fd00:10::2", "[fd00:10::2]:/etc/hostname"},
                                         {"[fd00:10::2]", "[fd00:10::2]:/etc/hostname"},
                                         {"10.0.0.2", "10.0.0.2:/etc/hostname"},
                                         {"node2.example", "node2.example:/etc/hostname"}}) {
    recorder_.calls.clear();
    ASSERT_FALSE(remote_.Rsync(c.address, "/etc/hostname"));
    ASSERT_EQ(recorder_.calls.size(), 1u);
    EXPECT_EQ(recorder_.calls[0].back(), c.destination) << c.address;
  }
  recorder_.calls.clear();
  EXPECT_FALSE(remote_.Run("fd00:10::2", "true"));
  EXPECT_EQ(recorder_.calls[0], (std::vector<std::string>{"ssh", "root@fd00:10::2", "true"}));
}

TEST_F(RemoteCalls, RsyncRefusesBeforeStartingAnything) {
  const Remote missing_rsync(recorder_.runner(), {.rsync_path = "/nonexistent/rsync"});
  EXPECT_EQ(missing_rsync.Rsync("", "/nonexistent/path")->message(), "IP 地址为空，无法同步文件");
  EXPECT_EQ(missing_rsync.Rsync("-e touch /tmp/x", "/etc/hostname")->message(),
            "IP 地址无效，无法同步文件: -e touch /tmp/x");
  EXPECT_EQ(missing_rsync.Rsync("10.0.0.2", "/nonexistent/path")->message(), "文件同步功能异常，请检查同步工具");
  {
    EXPECT_EQ(remote_.Rsync("10.0.0.2", "/nonexistent/path")->message(),
              "同步路径异常，无法访问路径: stat /nonexistent/path: no such file or directory");
    ScopedLanguage en("en_US");
    EXPECT_EQ(remote_.Rsync("-oProxyCommand=x", "/etc/hostname")->message(),
              "Invalid IP address, cannot synchronize files: -oProxyCommand=x");
  }
  EXPECT_TRUE(recorder_.calls.empty());
}

TEST_F(RemoteCalls, RsyncFailureCarriesTheOutput) {
  recorder_.answer = Failed(23, "rsync: some files vanished\n");
  EXPECT_EQ(remote_.Rsync("10.0.0.2", "/etc/hostname")->message(),
            "文件同步失败: exit status 23，rsync: some files vanished\n");
}

TEST_F(RemoteCalls, CompletionCommandLine) {
  recorder_.answer = Failed(1, "denied\n");
  auto err = remote_.AddCompletion("10.0.0.2");
  ASSERT_EQ(recorder_.calls.size(), 1u);
  ASSERT_EQ(recorder_.calls[0].size(), 3u);
  EXPECT_EQ(recorder_.calls[0][0], "ssh");
  const std::vector<std::string> seen = {recorder_.calls[0][1].substr(5), recorder_.calls[0][2]};
  const std::string line =
      "test -e /etc/bash_completion.d/vorn-bash-completion.bash && source "
      "/etc/bash_completion.d/vorn-bash-completion.bash";
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "10.0.0.2");
  EXPECT_EQ(seen[1], "grep -q -F -- \"" + line + "\" \"/root/.profile\" || printf '%s\\n' \"" + line +
                         "\" >> \"/root/.profile\"");
  EXPECT_EQ(seen[1].size(), 303u);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message(), "添加命令补全配置失败: exit status 1: denied\n");
  EXPECT_NE(err->cause(), nullptr);
}

}  // namespace
}  // namespace packager

namespace packager {
namespace {

// The platform probe: one ssh whose standard output is the answer, and a
// command line that the node's own shell answers with its builtins and
// test alone, a missing or unreadable file reading as no line.
TEST_F(RemoteCalls, FirstLineIsOneSshWhoseOutputIsTheAnswer) {
  recorder_.answer.started = true;
  recorder_.answer.exit_status = 0;
  recorder_.answer.out = "6.11.0\n";
  auto line = remote_.FirstLine("10.0.0.2", "/qo/version");
  ASSERT_TRUE(line.ok());
  EXPECT_EQ(line.value(), "6.11.0\n");
  ASSERT_EQ(recorder_.calls.size(), 1u);
  EXPECT_EQ(recorder_.calls[0],
            (std::vector<std::string>{"ssh", "root@10.0.0.2",
                                      "line=; test -r /qo/version && IFS= read -r line < /qo/version; "
                                      "printf '%s\\n' \"$line\""}));
  EXPECT_TRUE(recorder_.options[0].capture_stdout);
  EXPECT_EQ(recorder_.options[0].stdin_path, "/dev/null");
  recorder_.answer = Failed(255, "ssh: connect to host 10.0.0.2 port 22: Connection refused\n");
  EXPECT_EQ(remote_.FirstLine("10.0.0.2", "/qo/version").error().message(),
            "exit status 255: ssh: connect to host 10.0.0.2 port 22: Connection refused\n");
}

TEST(FirstLine, WhatEachShellReads) {
  testing::TempDir dir;
  testing::WriteFile(dir / "lines", " 6.12.0 \r\nmore\n");
  testing::WriteFile(dir / "unended", "3.0.3_P");
  testing::WriteFile(dir / "empty", "");
  testing::WriteFile(dir / "backslash", "6.\\11\n");
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
  struct Case {
    std::string file;
    std::string want;
  } cases[] = {{"lines", " 6.12.0 \r\n"}, {"unended", "3.0.3_P\n"}, {"empty", "\n"},
               {"backslash", "6.\\11\n"},  {"folder", "\n"},         {"missing", "\n"}};
  for (const std::string shell : {"sh", "bash", "dash"}) {
    if (RunProcess({"sh", "-c", "command -v " + shell + " >/dev/null"}).failure) continue;
    // The node's shell is this host's here: ssh's part is the runner's.
    Remote local([&](const std::vector<std::string>& argv, const ProcessOptions& options) {
      return RunProcess({shell, "-c", argv[2]}, options);
    });
    for (const auto& c : cases) {
      auto line = local.FirstLine("n", dir / c.file);
      ASSERT_TRUE(line.ok()) << shell << " " << c.file << ": " << line.error().message();
      EXPECT_EQ(line.value(), c.want) << shell << " " << c.file;
    }
  }
}

}  // namespace
}  // namespace packager
