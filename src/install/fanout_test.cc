// The fan-out and the distribution with fake transports: every node's
// token counted once, the bar ending at N/N, failures never lost.
#include "install/fanout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "base/console.h"
#include "base/test_support.h"
#include "config/build_settings.h"
#include "config/language.h"
#include "install/board_reports.h"
#include "install/installer.h"
#include "children/process.h"
#include "install/remote.h"

namespace packager {
namespace {

using testing::TempDir;
using testing::WriteFile;

std::string Members(int count, int offline_every = 0) {
  std::string text = R"({"nodelist": {"self": {"id": 0, "online": 1, "ip": "10.9.0.0"})";
  for (int i = 1; i <= count; ++i) {
    int online = offline_every && i % offline_every == 0 ? 0 : 1;
    text += ", \"peer" + std::to_string(i) + "\": {\"id\": " + std::to_string(i) + ", \"online\": " +
            std::to_string(online) + ", \"ip\": \"10.9." + std::to_string(i / 256) + "." + std::to_string(i % 256) + "\"}";
  }
  return text + "}}";
}

// Answers every ssh and rsync start; fails the nodes whose address is in
// `failing` at the step named by `failing_step`.
struct FakeTransport {
  std::set<std::string> failing;
  std::string failing_step;  // "rsync", "install" or "version"
  std::atomic<int> starts{0};
  ProcessRunner runner() {
    return [this](const std::vector<std::string>& argv, const ProcessOptions&) {
      ++starts;
      ProcessOutcome outcome;
      outcome.started = true;
      outcome.exit_status = 0;
      std::string address;
      std::string step;
      if (argv[0] == "ssh") {
        address = argv[1].substr(5);
        step = argv[2].find(".rpm") != std::string::npos ? "install"
               : argv[2].find("--version") != std::string::npos ? "version"
                                                                 : "other";
      } else {
        address = argv.back().substr(0, argv.back().find(':'));
        step = "rsync";
      }
      if (failing.count(address) && step == failing_step) {
        outcome.exit_status = 1;
        outcome.failure = Error("exit status 1");
        outcome.err = "boom on " + address + "\n";
      }
      return outcome;
    };
  }
};

// A run whose children `runner` starts, with rsync always there.
std::shared_ptr<RunContext> RunWith(ProcessRunner runner) {
  RunSettings settings;
  settings.remote.rsync_path = "/bin/true";
  settings.runner = std::move(runner);
  return std::make_shared<RunContext>(settings);
}

class FanOut : public ::testing::Test {
 protected:
  void SetUp() override {
    auto config = LoadConfig(build_settings::CarriedConfigDocument()).value();
    auto owned = std::make_shared<Config>(*config);
    // The targets must exist on this host for rsync's status check.
    WriteFile(dir_ / "vorn.rpm", "rpm");
    WriteFile(dir_ / "vorn", "wrapper");
    owned->etc_path_guide = {{"etc/vorn.rpm", dir_ / "vorn.rpm", "file"}, {"etc/vorn", dir_ / "vorn", "file"}};
    config_ = owned;
    Build(RunWith(transport_.runner()));
  }
  // The installer of `run`, with the fixture's configuration (or `config`).
  void Build(std::shared_ptr<RunContext> run, std::shared_ptr<const Config> config = nullptr) {
    run_ = run;
    PlatformPaths platform;
    platform.members_file = dir_ / "members";
    platform.host_name = "self";
    board_ = std::make_shared<NodeBoard>(run->children.stop());
    installer_ = std::make_unique<Installer>(config ? config : config_, run, board_, std::make_shared<Screen>(), platform);
  }
  TempDir dir_;
  std::shared_ptr<NodeBoard> board_;
  std::shared_ptr<Config> config_;
  std::shared_ptr<RunContext> run_;
  FakeTransport transport_;
  ScopedLanguage lang_{"zh_CN"};
  std::unique_ptr<Installer> installer_;
};

int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST_F(FanOut, EveryNodeCountedOnceAndTheBarEndsFull) {
  constexpr int kPeers = 200;
  WriteFile(dir_ / "members", Members(kPeers, 50));  // 4 offline
  transport_.failing = {"10.9.0.7", "10.9.0.3", "10.9.0.12"};
  transport_.failing_step = "install";
  console::Capture capture;
  auto err = installer_->DistributeToPeers();
  const std::string out = capture.out();
  ASSERT_TRUE(err);
  // By address, compared as numbers.
  EXPECT_EQ(err->message(), "3 个节点分发安装失败: 10.9.0.3, 10.9.0.7, 10.9.0.12");
  EXPECT_EQ(Count(out, "不在线，跳过"), 4);
  const size_t header = out.find("当前集群有效待安装节点数: 196\n正在分发安装中...\n");
  EXPECT_GT(header, out.rfind("不在线，跳过...\n"));
  EXPECT_LT(header, out.find("\r["));
  EXPECT_EQ(Count(out, " 安装成功\n"), 193);
  EXPECT_EQ(Count(out, "\n节点: 10.9.0.3 安装失败: 节点 10.9.0.3 安装失败: boom on 10.9.0.3\n\n"), 1);
  EXPECT_EQ(Count(out, "\r["), 196);
  // Redraws count up one by one, and the last shows N/N at 100%, then a
  // line feed ends the run.
  for (int i = 1; i <= 196; ++i) EXPECT_EQ(Count(out, "] " + std::to_string(i) + "/196 ("), 1) << i;
  EXPECT_NE(out.find("] 196/196 (100%) | 耗时: "), std::string::npos);
  EXPECT_EQ(out.back(), '\n');
  EXPECT_EQ(out.substr(out.rfind('\r')).find('\n'), out.size() - out.rfind('\r') - 1);
}

TEST_F(FanOut, AFailedStepStopsThatNodesLaterSteps) {
  WriteFile(dir_ / "members", Members(3));
  transport_.failing = {"10.9.0.2"};
  transport_.failing_step = "rsync";
  console::Capture capture;
  auto err = installer_->DistributeToPeers();
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message(), "1 个节点分发安装失败: 10.9.0.2");
  const std::string out = capture.out();
  EXPECT_EQ(Count(out, "\n节点: 10.9.0.2 分发文件失败: 文件同步失败: exit status 1，boom on 10.9.0.2\n\n"), 1);
  EXPECT_EQ(Count(out, "10.9.0.2 安装失败"), 0);
  EXPECT_EQ(Count(out, "10.9.0.2 的Vorn版本检查失败"), 0);
  // 3 peers, each first asked for its platform (no cleanup ran before):
  // the two good ones then took 2 rsyncs, completion, probe, install,
  // version; the failed one only its first rsync.
  EXPECT_EQ(transport_.starts.load(), 3 + 2 * 6 + 1);

  transport_.failing_step = "version";
  console::Capture again;
  err = installer_->DistributeToPeers();
  EXPECT_EQ(Count(again.out(), "\n节点 10.9.0.2 的Vorn版本检查失败: exit status 1: boom on 10.9.0.2\n"), 1);
}

// A member without an address is named by its member name in every line,
// the closing one included, and is a node of its own on the board however
// many others have none.
TEST_F(FanOut, EveryFailedNodeIsOneItemOfTheSummary) {
  WriteFile(dir_ / "members", R"({"nodelist": {)"
                              R"("a": {"id": 1, "online": 1, "ip": ""},)"
                              R"("b": {"id": 2, "online": 1, "ip": "-x"},)"
                              R"("c": {"id": 3, "online": 1, "ip": "10.9.0.5"},)"
                              R"("d": {"id": 4, "online": 1},)"
                              R"("e": {"id": 5, "online": 0, "ip": ""}}})");
  transport_.failing = {"10.9.0.5"};
  transport_.failing_step = "rsync";
  console::Capture capture;
  ASSERT_FALSE(installer_->CleanPluginDirOnPeers("/plugins"));
  auto err = installer_->DistributeToPeers();
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message(), "4 个节点分发安装失败: 10.9.0.5, -x, a (无地址), d (无地址)");
  const std::string out = capture.out();
  EXPECT_EQ(Count(out, "节点: e (无地址) 不在线，跳过...\n"), 2) << out;
  EXPECT_EQ(Count(out, "正在清理集群节点插件目录 (共 4 个节点)...\n"), 1) << out;
  for (const char* name : {"a", "d"}) {
    EXPECT_EQ(Count(out, "\n节点: " + std::string(name) + " (无地址) 分发文件失败: IP 地址为空，无法同步文件\n"), 1)
        << out;
  }
  EXPECT_EQ(Count(out, "] 4/4 (100%)"), 2) << out;
  // Each its own entry, in the order of the closing line.
  const std::string summary = InterruptionSummary(board_->Snapshot());
  EXPECT_NE(summary.find("  10.9.0.5: 在复制文件步骤失败\n"
                         "  -x: 在复制文件步骤失败\n"
                         "  a (无地址): 在复制文件步骤失败\n"
                         "  d (无地址): 在复制文件步骤失败\n"),
            std::string::npos)
      << summary;

  ScopedLanguage en("en_US");
  console::Capture english;
  err = installer_->DistributeToPeers();
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message(),
            "Distribution installation failed on 4 node(s): 10.9.0.5, -x, a (no address), d (no address)");
  EXPECT_EQ(Count(english.out(), "Node e (no address) is offline, skipping...\n"), 1) << english.out();
  EXPECT_EQ(Count(english.out(), "\nNode a (no address) failed to distribute files: IP address is empty, cannot "
                                 "synchronize files\n"),
            1)
      << english.out();
}

// A cleanup that fails on a member without an address names the member,
// in the line that stays in Chinese in both languages.
TEST_F(FanOut, CleanupFailureNamesAMemberWithoutAnAddress) {
  WriteFile(dir_ / "members", R"({"nodelist": {"node3": {"id": 3, "online": 1, "ip": ""}}})");
  Build(RunWith([](const std::vector<std::string>& argv, const ProcessOptions&) {
    EXPECT_EQ(argv[1], "root@") << "the remote call keeps the empty address";
    ProcessOutcome outcome;
    outcome.started = true;
    outcome.exit_status = 255;
    outcome.failure = Error("exit status 255");
    outcome.err = "ssh: Could not resolve hostname : Name or service not known\n";
    return outcome;
  }));
  for (const auto& [lang, name] : {std::pair{"zh_CN", "node3 (无地址)"}, std::pair{"en_US", "node3 (no address)"}}) {
    ScopedLanguage in(lang);
    console::Capture capture;
    EXPECT_FALSE(installer_->CleanPluginDirOnPeers("/plugins"));
    EXPECT_EQ(Count(capture.out(), "\n节点 " + std::string(name) +
                                       " 清理失败: exit status 255: ssh: Could not resolve hostname : Name or "
                                       "service not known\n\n"),
              1)
        << capture.out();
  }
}

TEST_F(FanOut, NothingToServe) {
  console::Capture capture;
  for (const char* members : {R"({"nodelist": {"self": {"id": 1, "online": 1, "ip": "10.9.0.1"}}})",
                              R"({"nodelist": {"self": {"id": 1, "online": 0, "ip": "10.9.0.1"}}})",
                              R"({"nodelist": {}})", "{}"}) {
    WriteFile(dir_ / "members", members);
    EXPECT_FALSE(installer_->DistributeToPeers()) << members;
    EXPECT_FALSE(installer_->CleanPluginDirOnPeers("/plugins")) << members;
  }
  EXPECT_EQ(capture.out(), "") << "this host alone: nothing to serve, nothing said";
  EXPECT_EQ(transport_.starts.load(), 0);

  // A member file without this host: its one member is a peer like any.
  WriteFile(dir_ / "members", R"({"nodelist": {"peer": {"id": 1, "online": 1, "ip": "10.9.0.1"}}})");
  EXPECT_FALSE(installer_->DistributeToPeers());
  EXPECT_NE(capture.out().find("当前集群有效待安装节点数: 1\n正在分发安装中...\n\n节点 10.9.0.1 安装成功\n"),
            std::string::npos)
      << capture.out();
  EXPECT_FALSE(installer_->CleanPluginDirOnPeers("/plugins"));
  EXPECT_NE(capture.out().find("(共 1 个节点)"), std::string::npos);

  console::Capture offline;
  WriteFile(dir_ / "members", Members(2, 1));
  EXPECT_FALSE(installer_->DistributeToPeers());
  EXPECT_EQ(offline.out(), "节点: 10.9.0.1 不在线，跳过...\n节点: 10.9.0.2 不在线，跳过...\n");

  WriteFile(dir_ / "members", "{");
  EXPECT_TRUE(installer_->DistributeToPeers());
  EXPECT_TRUE(installer_->CleanPluginDirOnPeers("/plugins"));
}

TEST_F(FanOut, CleanupFailuresArePrintedNotReturned) {
  WriteFile(dir_ / "members", Members(5));
  std::atomic<int> calls{0}, platform_probes{0};
  Build(RunWith([&](const std::vector<std::string>& argv, const ProcessOptions&) {
    ProcessOutcome outcome;
    outcome.started = true;
    outcome.exit_status = 0;
    // Each peer's platform is asked first; the unreachable one fails its
    // cleanup there, with ssh's words, and nothing is removed.
    if (argv.back().find("/qo/version") != std::string::npos) {
      ++platform_probes;
    } else {
      ++calls;
      EXPECT_EQ(argv.back(), "rm -rf /qo/data/local/vorn/plugins");
    }
    if (argv[1] == "root@10.9.0.4") {
      outcome.exit_status = 255;
      outcome.failure = Error("exit status 255");
      outcome.err = "unreachable\n";
    }
    return outcome;
  }));
  console::Capture capture;
  EXPECT_FALSE(installer_->CleanPluginDirOnPeers("/qo/data/local/vorn/plugins"));
  EXPECT_EQ(calls.load(), 4);
  EXPECT_EQ(platform_probes.load(), 5);
  EXPECT_EQ(Count(capture.out(), "\n节点 10.9.0.4 清理失败: exit status 255: unreachable\n\n"), 1);
  EXPECT_NE(capture.out().find("] 5/5 (100%)"), std::string::npos);
}

// Answers each peer's platform probe from `versions` (no entry: the probe
// fails as ssh does for a node it cannot reach, and so does every other
// call to it) and records every call.
struct PlatformTransport {
  std::map<std::string, std::string> versions;
  std::mutex mutex;
  std::vector<std::vector<std::string>> calls;
  ProcessRunner runner() {
    return [this](const std::vector<std::string>& argv, const ProcessOptions& options) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(argv);
      }
      const std::string address = argv[0] == "ssh" ? argv[1].substr(5) : argv.back().substr(0, argv.back().find(':'));
      ProcessOutcome outcome;
      outcome.started = true;
      outcome.exit_status = 0;
      auto version = versions.find(address);
      if (version == versions.end()) {
        outcome.exit_status = 255;
        outcome.failure = Error("exit status 255");
        outcome.err = "unreachable\n";
      } else if (argv.back().find("/qo/version") != std::string::npos) {
        EXPECT_TRUE(options.capture_stdout);
        outcome.out = version->second;
      }
      return outcome;
    };
  }
  // The calls to `address`: "probe" for the platform probe, else the
  // command line or rsync's destination.
  std::vector<std::string> CallsTo(const std::string& address) {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> to;
    for (const auto& argv : calls) {
      if (argv[0] == "ssh" && argv[1] == "root@" + address) {
        to.push_back(argv[2].find("/qo/version") != std::string::npos ? "probe" : argv[2]);
      } else if (argv[0] != "ssh" && argv.back().rfind(address + ":", 0) == 0) {
        to.push_back(argv.back());
      }
    }
    return to;
  }
};

// A peer whose platform ships the tool is asked once, before its cleanup,
// named once, and then left alone by the cleanup and the distribution; it
// is no failure. The others are served as ever. An unreachable one fails in
// both on its probe, asked again by the distribution, and is sent nothing.
TEST_F(FanOut, PeersWhosePlatformShipsTheToolAreLeftAlone) {
  WriteFile(dir_ / "members", Members(5));
  PlatformTransport transport;
  transport.versions = {{"10.9.0.1", "6.12.0\n"}, {"10.9.0.2", "6.11.0\n"}, {"10.9.0.3", "3.0.3_P\n"},
                        {"10.9.0.4", "\n"}};  // 10.9.0.5 cannot be reached
  Build(RunWith(transport.runner()));
  console::Capture capture;
  ASSERT_FALSE(installer_->CleanPluginDirOnPeers("/qo/data/local/vorn/plugins"));
  const std::string cleanup = capture.out();
  auto err = installer_->DistributeToPeers();
  const std::string distribution = capture.out().substr(cleanup.size());

  const std::string ordinary = "\n节点 10.9.0.1 运行 QVP 6.12.0，该版本已集成 Vorn 工具（6.12.0 及以上版本），保持原样\n";
  const std::string sensitive = "\n节点 10.9.0.3 运行 涉密QVP 3.0.3_P，该版本已集成 Vorn 工具（3.0.3 及以上版本），保持原样\n";
  EXPECT_EQ(Count(cleanup, ordinary), 1) << cleanup;
  EXPECT_EQ(Count(cleanup, sensitive), 1) << cleanup;
  EXPECT_EQ(Count(cleanup, "\n节点 10.9.0.5 清理失败: exit status 255: unreachable\n"), 1) << cleanup;
  EXPECT_NE(cleanup.find("] 5/5 (100%)"), std::string::npos);
  EXPECT_EQ(Count(cleanup, "清理失败"), 1);
  // The distribution serves the three others and names neither again.
  EXPECT_EQ(distribution.find("10.9.0.1"), std::string::npos) << distribution;
  EXPECT_EQ(distribution.find("10.9.0.3"), std::string::npos) << distribution;
  EXPECT_NE(distribution.find("当前集群有效待安装节点数: 3\n"), std::string::npos) << distribution;
  EXPECT_NE(distribution.find("] 3/3 (100%)"), std::string::npos);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message(), "1 个节点分发安装失败: 10.9.0.5");

  const std::string rm = "rm -rf /qo/data/local/vorn/plugins";
  EXPECT_EQ(transport.CallsTo("10.9.0.1"), std::vector<std::string>{"probe"});
  EXPECT_EQ(transport.CallsTo("10.9.0.3"), std::vector<std::string>{"probe"});
  for (const std::string address : {"10.9.0.2", "10.9.0.4"}) {
    auto calls = transport.CallsTo(address);
    ASSERT_EQ(calls.size(), 8u) << address;  // probe, cleanup, 2 copies, completion, rpm probe, install, check
    EXPECT_EQ(calls[0], "probe");
    EXPECT_EQ(calls[1], rm);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "probe"), 1) << "the distribution asks no more";
  }
  // Unreachable: asked in the cleanup and again in the distribution, and
  // nothing else.
  EXPECT_EQ(transport.CallsTo("10.9.0.5"), (std::vector<std::string>{"probe", "probe"}));
  EXPECT_EQ(Count(distribution, "\n节点: 10.9.0.5 分发文件失败: exit status 255: unreachable\n"), 1) << distribution;
}

// A peer that could not be asked in the cleanup (rebooting into a platform
// upgrade) and answers in the distribution is left alone there: it is sent
// nothing before its platform has answered.
TEST_F(FanOut, APeerUnreachableInTheCleanupIsAskedAgainBeforeItsCopy) {
  WriteFile(dir_ / "members", Members(2));
  PlatformTransport transport;
  transport.versions = {{"10.9.0.1", "6.11.0\n"}};  // 10.9.0.2 is rebooting
  Build(RunWith(transport.runner()));
  console::Capture capture;
  ASSERT_FALSE(installer_->CleanPluginDirOnPeers("/qo/data/local/vorn/plugins"));
  transport.versions["10.9.0.2"] = "6.12.0\n";  // back, upgraded; no worker runs now
  EXPECT_FALSE(installer_->DistributeToPeers());
  EXPECT_EQ(transport.CallsTo("10.9.0.2"), (std::vector<std::string>{"probe", "probe"}));
  EXPECT_EQ(Count(capture.out(), "\n节点 10.9.0.2 运行 QVP 6.12.0，该版本已集成 Vorn 工具（6.12.0 及以上版本），保持原样\n"), 1)
      << capture.out();
  EXPECT_EQ(Count(capture.out(), "\n节点 10.9.0.1 安装成功\n"), 1) << capture.out();
}

TEST_F(FanOut, APeerLeftAloneInEnglish) {
  ScopedLanguage en("en_US");
  WriteFile(dir_ / "members", Members(2));
  PlatformTransport transport;
  transport.versions = {{"10.9.0.1", "6.12.1\n"}, {"10.9.0.2", "3.0.3_B\n"}};
  Build(RunWith(transport.runner()));
  console::Capture capture;
  ASSERT_FALSE(installer_->CleanPluginDirOnPeers("/qo/data/local/vorn/plugins"));
  EXPECT_EQ(Count(capture.out(),
                  "\nNode 10.9.0.1 runs QVP 6.12.1, which includes the Vorn tool (from 6.12.0 on); it is left as it is\n"),
            1);
  EXPECT_EQ(Count(capture.out(), "\nNode 10.9.0.2 runs Sensitive QVP 3.0.3_B, which includes the Vorn tool (from "
                                 "3.0.3 on); it is left as it is\n"),
            1);
  // Every peer left alone: nothing to distribute, nothing said again.
  console::Capture distribution;
  EXPECT_FALSE(installer_->DistributeToPeers());
  EXPECT_EQ(distribution.out(), "");
  EXPECT_EQ(transport.calls.size(), 2u);
}

// A peer the cleanup did not see (the member file changed in between) is
// asked by the distribution before anything is copied there.
TEST_F(FanOut, TheDistributionAsksAPeerTheCleanupDidNotSee) {
  WriteFile(dir_ / "members", Members(2));
  PlatformTransport transport;
  transport.versions = {{"10.9.0.1", "6.12.0\n"}, {"10.9.0.2", ""}};
  Build(RunWith(transport.runner()));
  console::Capture capture;
  EXPECT_FALSE(installer_->DistributeToPeers()) << "left alone is no failure";
  EXPECT_EQ(Count(capture.out(), "\n节点 10.9.0.1 运行 QVP 6.12.0，"), 1);
  EXPECT_EQ(transport.CallsTo("10.9.0.1"), std::vector<std::string>{"probe"});
  EXPECT_EQ(transport.CallsTo("10.9.0.2").size(), 7u);
}

// A guard file that does not decode (a build told not to check it) stops
// the cleanup before any peer is asked or changed.
TEST_F(FanOut, AGuardFileThatDoesNotDecodeChangesNoPeer) {
  WriteFile(dir_ / "members", Members(2));
  PlatformTransport transport;
  transport.versions = {{"10.9.0.1", ""}, {"10.9.0.2", ""}};
  auto run = RunWith(transport.runner());
  PayloadTree broken({{"etc", true, {}}, {"etc/config.json", false, "{ \"secret_version\": "}});
  PlatformPaths platform;
  platform.members_file = dir_ / "members";
  platform.host_name = "self";
  Installer installer(config_, run, std::make_shared<NodeBoard>(run->children.stop()), std::make_shared<Screen>(),
                      platform, &broken);
  console::Capture capture;
  auto err = installer.CleanPluginDirOnPeers("/qo/data/local/vorn/plugins");
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message(), "安装器异常，请联系原厂技术支持下载最新版本！");
  EXPECT_TRUE(transport.calls.empty());
}

TEST_F(FanOut, PackagePathIsTheFirstRpmTarget) {
  std::vector<std::string> commands;
  auto config = std::make_shared<Config>(*config_);
  Build(RunWith([&](const std::vector<std::string>& argv, const ProcessOptions&) {
          commands.push_back(argv.back());
          ProcessOutcome outcome;
          outcome.started = true;
          outcome.exit_status = 0;
          return outcome;
        }),
        config);
  config->etc_path_guide = {{"a", "/x/pkg.RPM", "file"}, {"b", ".rpm", "file"}, {"c", "/y/z.rpm", "file"}};
  EXPECT_FALSE(installer_->InstallPackage("127.0.0.1", "127.0.0.1"));
  EXPECT_EQ(commands.back(), "/usr/bin/rpm --force -U .rpm");

  config->etc_path_guide = {{"a", "/x/pkg.RPM", "file"}, {"b", "rpm", "file"}};
  commands.clear();
  EXPECT_EQ(installer_->InstallPackage("127.0.0.1", "127.0.0.1")->message(), "未找到安装包路径");
  EXPECT_TRUE(commands.empty());
}

TEST_F(FanOut, InstallErrorWhenSshCannotStart) {
  Build(RunWith([](const std::vector<std::string>&, const ProcessOptions&) {
    ProcessOutcome outcome;
    outcome.failure = Error("exec: \"ssh\": executable file not found in $PATH");
    return outcome;
  }));
  EXPECT_EQ(installer_->InstallPackage("10.0.0.2", "10.0.0.2")->message(), "节点 10.0.0.2 安装失败: ");
}

// A copy is timed from its child's start to its end: a wait for a place to
// start that child is no part of it, or the turns on the link would read the
// pacing's queue as a slow link. A run paced to one child, whose place is
// held while the copy asks for one.
TEST_F(FanOut, ACopyIsTimedWithoutItsWaitForAPlace) {
  RunSettings settings;
  settings.remote.rsync_path = "/bin/true";
  settings.pacing.floor = 1;
  settings.pacing.settle = std::chrono::hours(1);
  std::atomic<bool> asked{false};
  RunContext* run = nullptr;
  // The copy's child runs through the run's pacing; the completion line's
  // answers at once.
  settings.runner = [&](const std::vector<std::string>& argv, const ProcessOptions& options) {
    if (argv[0] != "/bin/true") {
      ProcessOutcome answered;
      answered.started = true;
      answered.exit_status = 0;
      return answered;
    }
    asked = true;
    return run->children.Run(argv, options);
  };
  auto config = std::make_shared<Config>(*config_);
  config->etc_path_guide.resize(1);
  Build(std::make_shared<RunContext>(settings), config);
  run = run_.get();
  LinkShare link = LinkShare::Fixed(0);

  std::optional<ChildAdmission::Place> held = run->children.admission().Admit();
  Status copied = Error("never returned");
  std::thread peer([&] { copied = installer_->CopyTargetsToNode("10.9.0.1", "10.9.0.1", link); });
  for (int i = 0; i < 1000 && !asked; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The copy waits for the place meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const MonotonicClock::time_point released = MonotonicClock::now();
  held.reset();
  peer.join();
  const MonotonicClock::duration since_release = MonotonicClock::now() - released;
  ASSERT_TRUE(asked);
  ASSERT_OK(copied);
  ASSERT_TRUE(link.last_copy_time().has_value());
  EXPECT_LE(*link.last_copy_time(), since_release) << "the wait for a place was timed as part of the copy";
}

}  // namespace
}  // namespace packager

namespace packager {
namespace {

// Threads that cannot be started: the node fails with its line and its
// token, and without a collector thread the caller draws the bar itself.
TEST(RunFanOut, ThreadsThatCannotStart) {
  NodeList nodes;
  for (int i = 1; i <= 6; ++i) nodes["n" + std::to_string(i)] = {i, 1, "10.0.0." + std::to_string(i)};
  int starts = 0;
  ThreadStarter refuse_some = [&](std::function<void()> body) -> Status {
    ++starts;
    // Refuse the second and fifth workers, and the collector (start 7).
    if (starts == 2 || starts == 5 || starts == 7) return Error("pthread_create worker: resource temporarily unavailable");
    return StartThread(std::move(body));
  };
  ScopedLanguage zh("zh_CN");
  console::Capture capture;
  Screen screen;
  std::vector<std::string> reported;
  auto tokens = RunFanOut(
      nodes, [](const std::string&, const NodeInfo&) { return true; },
      [&](const std::string& name, const NodeInfo& node, const Error& err) {
        reported.push_back(name + " " + node.ip + " " + err.message());
      },
      screen, [] {}, refuse_some);
  EXPECT_EQ(tokens.size(), 6u);
  int failed = 0;
  for (const auto& token : tokens) failed += token.ok ? 0 : 1;
  EXPECT_EQ(failed, 2);
  EXPECT_EQ(reported, (std::vector<std::string>{"n2 10.0.0.2 pthread_create worker: resource temporarily unavailable",
                                                "n5 10.0.0.5 pthread_create worker: resource temporarily unavailable"}));
  EXPECT_NE(capture.out().find("] 6/6 (100%)"), std::string::npos);
  EXPECT_EQ(capture.out().back(), '\n');
}

}  // namespace
}  // namespace packager

namespace packager {
namespace {

struct FaultCase {
  std::string name;
  std::string thread;  // as the fault's line names it
  bool throwing_output = false;
  bool worker_throws = false;
  bool refused_start_throws = false;
};

// Fans out to four nodes with the case's fault; says on standard error
// what came back, and ends the process.
[[noreturn]] void FanOutWithAFault(const FaultCase& c) {
  ScopedLanguage en("en_US");
  testing::FailingOut output(c.throwing_output);
  NodeList nodes;
  for (int i = 1; i <= 4; ++i) nodes["n" + std::to_string(i)] = {i, 1, "10.0.0." + std::to_string(i)};
  std::atomic<int> stops{0};
  Screen screen;
  int starts = 0;
  ThreadStarter start = [&](std::function<void()> body) -> Status {
    if (++starts == 3 && c.refused_start_throws) return Error("pthread_create worker: refused");
    return StartThread(std::move(body));
  };
  auto tokens = RunFanOut(
      nodes,
      [&](const std::string&, const NodeInfo& node) -> bool {
        if (c.worker_throws && node.ip == "10.0.0.2") throw std::bad_alloc();
        return true;
      },
      [](const std::string&, const NodeInfo&, const Error&) { throw std::bad_alloc(); }, screen, [&] { ++stops; },
      start);
  int ok = 0;
  for (const auto& token : tokens) ok += token.ok ? 1 : 0;
  console::WriteMessage(2, "stops=" + std::to_string(stops.load()) + " tokens=" + std::to_string(tokens.size()) +
                               " ok=" + std::to_string(ok) + "\n");
  ::_exit(3);
}

// An exception on a worker, the collector or the caller's start of a
// worker: the run's stop is requested, the fault is said, and the fan-out
// still returns once every thread it started has ended (before, the process
// ended by std::terminate). Each case in a process of its own.
TEST(RunFanOutDeathTest, AnExceptionOnAnyThreadRequestsTheStopAndTheFanOutReturns) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::vector<std::pair<FaultCase, std::string>> cases = {
      // The other three nodes' workers end as ever.
      {{"worker", "worker", false, true, false}, "tokens=4 ok=3"},
      // The bar's first write throws: the collector takes no more tokens.
      {{"collector", "collector", true, false, false}, "tokens=1 ok=1"},
      // The third worker's thread is refused and its line throws: no
      // worker is started after it.
      {{"start failure", "fan-out", false, false, true}, "tokens=2 ok=2"},
  };
  for (const auto& [c, result] : cases) {
    EXPECT_EXIT(FanOutWithAFault(c), ::testing::ExitedWithCode(3),
                "\nInstaller internal error ." + c.thread + ".: std::bad_alloc; the installation stops\n.*stops=1 " +
                    result + "\n")
        << c.name;
  }
}

}  // namespace
}  // namespace packager
