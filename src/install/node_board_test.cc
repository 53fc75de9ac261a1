// The board on a clock the test moves, with the stall check and the screen
// on it: when a stall report is due, whom it names, what it puts back under
// itself, and how an interrupted run's summary reads, in both languages.
#include "install/node_board.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/console.h"
#include "config/language.h"
#include "install/board_reports.h"
#include "install/progress.h"
#include "install/screen.h"

namespace packager {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class Board : public ::testing::Test {
 protected:
  MonotonicClock::time_point now_ = MonotonicClock::time_point() + seconds(1000);
  std::stop_source stop_;
  NodeBoard board_{stop_.get_token(), [this] { return now_; }};
  Screen screen_{[this] { return now_; }};
  StallCheck stall_{board_, screen_, seconds(30)};
  ScopedLanguage lang_{"en_US"};
  console::Capture capture_;
  std::string Summary() const { return InterruptionSummary(board_.Snapshot()); }
  void At(MonotonicClock::duration since_start) { now_ = MonotonicClock::time_point() + seconds(1000) + since_start; }
};

TEST_F(Board, ReportIsDueOneIntervalAfterTheLastChangeAndNamesOnlyRemoteWaitsAndQueues) {
  board_.AddPeers({"10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5"});
  auto stuck = board_.Begin("10.0.0.2", NodeStep::kPackageInstall, StepKind::kRemoteCall);
  auto local = board_.Begin(NodeBoard::kThisHost, NodeStep::kCopyingFiles, StepKind::kLocalWork);
  At(seconds(2));
  auto quick = board_.Begin("10.0.0.3", NodeStep::kCopyingFiles, StepKind::kRemoteCall);
  // Queued for the link since 3 s, with its own time.
  At(seconds(3));
  auto queued = board_.Begin("10.0.0.5", NodeStep::kLinkQueue, StepKind::kQueued);
  At(seconds(5));
  quick.Succeeded();  // the last change

  EXPECT_EQ(stall_.NextCheck(), now_ + seconds(30));
  At(seconds(35) - milliseconds(1));
  EXPECT_FALSE(stall_.ReportIfStalled());
  At(seconds(35));
  EXPECT_TRUE(stall_.ReportIfStalled());
  EXPECT_EQ(capture_.out(),
            "\nNo remote call has finished for 30s; still waiting for:\n"
            "  10.0.0.2: package install, waiting for 35s\n"
            "  10.0.0.5: link queue, waiting for 32s\n");
}

TEST_F(Board, ReportRepeatsAtTheIntervalWhileNothingChanges) {
  auto first = board_.Begin("10.0.0.9", NodeStep::kCleanup, StepKind::kRemoteCall);
  At(seconds(1));
  auto second = board_.Begin("10.0.0.10", NodeStep::kVersionCheck, StepKind::kRemoteCall);
  // The watch wakes only when a check is due: once per interval here.
  int wakes = 0;
  while (now_ < MonotonicClock::time_point() + seconds(1000 + 121)) {
    now_ = stall_.NextCheck();
    ++wakes;
    EXPECT_TRUE(stall_.ReportIfStalled()) << wakes;
  }
  EXPECT_EQ(wakes, 4);  // at 31 s, 61 s, 91 s and 121 s
  // Nodes by address, as numbers; the silence counts from the last change.
  const std::string last = capture_.out().substr(capture_.out().rfind("\nNo remote"));
  EXPECT_EQ(last,
            "\nNo remote call has finished for 2m0s; still waiting for:\n"
            "  10.0.0.9: cleanup, waiting for 2m1s\n"
            "  10.0.0.10: version check, waiting for 2m0s\n");
  // A change moves the next report a whole interval on.
  At(seconds(130));
  second.Succeeded();
  EXPECT_EQ(stall_.NextCheck(), now_ + seconds(30));
}

TEST_F(Board, IdleBoardReportsNothingAndLooksOncePerInterval) {
  {
    auto local = board_.Begin(NodeBoard::kThisHost, NodeStep::kCopyingFiles, StepKind::kLocalWork);
    At(seconds(40));
    EXPECT_FALSE(stall_.ReportIfStalled());
    EXPECT_EQ(stall_.NextCheck(), now_ + seconds(30));
    local.Succeeded();
  }
  At(seconds(100));
  EXPECT_FALSE(stall_.ReportIfStalled());
  EXPECT_EQ(capture_.out(), "");
}

TEST_F(Board, ReportPutsTheOpenLineBackUnderItself) {
  auto stuck = board_.Begin("10.0.0.2", NodeStep::kCompletionLine, StepKind::kRemoteCall);
  // A progress bar, redrawn with the time of the report.
  screen_.DrawProgress(1, 2, now_);
  At(seconds(31));
  ASSERT_TRUE(stall_.ReportIfStalled());
  EXPECT_EQ(capture_.out(), ProgressLine(1, 2, seconds(0)) +
                                "\nNo remote call has finished for 31s; still waiting for:\n"
                                "  10.0.0.2: completion line, waiting for 31s\n" +
                                ProgressLine(1, 2, seconds(31)));
  screen_.EndProgress();
  // A message that the next one completes.
  auto open = screen_.Open("Copy file successful...");
  At(seconds(61));
  ASSERT_TRUE(stall_.ReportIfStalled());
  EXPECT_EQ(capture_.out().substr(capture_.out().rfind("\n") + 1), "Copy file successful...");
}

// A message held open is put back under a report only while its holder
// lives; the screen writes it as it opens.
TEST_F(Board, AnOpenLineEndsWithItsHolder) {
  auto stuck = board_.Begin("10.0.0.2", NodeStep::kCompletionLine, StepKind::kRemoteCall);
  { auto open = screen_.Open("Copy file successful..."); }
  At(seconds(31));
  ASSERT_TRUE(stall_.ReportIfStalled());
  EXPECT_EQ(capture_.out(),
            "Copy file successful..."
            "\nNo remote call has finished for 31s; still waiting for:\n"
            "  10.0.0.2: completion line, waiting for 31s\n");
}

// The board's states are data: a snapshot holds every node in the nodes'
// order, with its state, steps and times, and keeps them as they were.
TEST_F(Board, SnapshotHoldsEveryNodeAsItStood) {
  board_.AddPeers({"10.0.0.10", "10.0.0.2"});
  board_.Begin(NodeBoard::kThisHost, NodeStep::kCleanup, StepKind::kLocalWork).Succeeded();
  At(seconds(5));
  auto copy = board_.Begin("10.0.0.2", NodeStep::kCopyingFiles, StepKind::kRemoteCall);
  At(seconds(7));
  const BoardSnapshot snapshot = board_.Snapshot();
  copy.Succeeded();
  EXPECT_EQ(snapshot.taken, now_);
  EXPECT_EQ(snapshot.last_progress, now_ - seconds(2));
  EXPECT_FALSE(snapshot.interrupted);
  ASSERT_EQ(snapshot.nodes.size(), 3u);
  EXPECT_EQ(snapshot.nodes[0].key, NodeBoard::kThisHost);
  EXPECT_EQ(snapshot.nodes[0].state, NodeState::kWaiting);
  EXPECT_EQ(snapshot.nodes[0].done, NodeStep::kCleanup);
  EXPECT_EQ(snapshot.nodes[1].key, "10.0.0.2");
  EXPECT_EQ(snapshot.nodes[1].state, NodeState::kInStep);
  EXPECT_EQ(snapshot.nodes[1].step, NodeStep::kCopyingFiles);
  EXPECT_EQ(snapshot.nodes[1].kind, StepKind::kRemoteCall);
  EXPECT_EQ(snapshot.nodes[1].since, now_ - seconds(2));
  EXPECT_EQ(snapshot.nodes[1].done, std::nullopt);
  EXPECT_EQ(snapshot.nodes[2].key, "10.0.0.10");
  EXPECT_EQ(snapshot.nodes[2].state, NodeState::kWaiting);
  EXPECT_EQ(snapshot.nodes[2].done, std::nullopt);
  EXPECT_EQ(board_.Snapshot().nodes[1].state, NodeState::kWaiting);
}

// The stall report and the summary read a snapshot alone, with no board.
TEST(BoardReports, StallReportAndSummaryFromASnapshot) {
  ScopedLanguage en("en_US");
  const MonotonicClock::time_point start;
  BoardSnapshot snapshot{.taken = start + seconds(90), .last_progress = start + seconds(60), .interrupted = true};
  snapshot.nodes.push_back({.key = NodeBoard::kThisHost, .state = NodeState::kInstalled});
  snapshot.nodes.push_back({.key = "10.0.0.2",
                            .state = NodeState::kInStep,
                            .step = NodeStep::kPackageInstall,
                            .kind = StepKind::kRemoteCall,
                            .since = start});
  EXPECT_EQ(StallReport(snapshot),
            "\nNo remote call has finished for 30s; still waiting for:\n"
            "  10.0.0.2: package install, waiting for 1m30s\n");
  EXPECT_EQ(InterruptionSummary(snapshot),
            "\nInstallation interrupted; where each node stopped:\n"
            "  this host: installed\n"
            "  10.0.0.2: interrupted during package install (rpm may still be running there)\n");
  // This host first, even when no step has reached it.
  snapshot.nodes.erase(snapshot.nodes.begin());
  EXPECT_EQ(InterruptionSummary(snapshot),
            "\nInstallation interrupted; where each node stopped:\n"
            "  this host: not started\n"
            "  10.0.0.2: interrupted during package install (rpm may still be running there)\n");
}

// The stall report and the summary name this host alike.
TEST_F(Board, ReportNamesThisHostAsTheSummaryDoes) {
  board_.AddPeers({"10.0.0.2"});
  auto host = board_.Begin(NodeBoard::kThisHost, NodeStep::kPackageInstall, StepKind::kRemoteCall);
  At(seconds(30));
  ASSERT_TRUE(stall_.ReportIfStalled());
  EXPECT_EQ(capture_.out(),
            "\nNo remote call has finished for 30s; still waiting for:\n"
            "  this host: package install, waiting for 30s\n");
  ScopedLanguage zh("zh_CN");
  At(seconds(60));
  ASSERT_TRUE(stall_.ReportIfStalled());
  EXPECT_NE(capture_.out().find("  本机: 安装软件包，已等待 1m0s\n"), std::string::npos) << capture_.out();
}

// Members without an address are keyed by their labels (MemberLabel):
// each is a node of its own, after the addresses.
TEST_F(Board, MembersWithoutAnAddressAreEachTheirOwnNode) {
  board_.AddPeers({"node7 (no address)", "10.0.0.2", "node3 (no address)"});
  auto first = board_.Begin("node3 (no address)", NodeStep::kCleanup, StepKind::kRemoteCall);
  auto second = board_.Begin("node7 (no address)", NodeStep::kCleanup, StepKind::kRemoteCall);
  auto peer = board_.Begin("10.0.0.2", NodeStep::kCleanup, StepKind::kRemoteCall);
  At(seconds(30));
  ASSERT_TRUE(stall_.ReportIfStalled());
  EXPECT_EQ(capture_.out(),
            "\nNo remote call has finished for 30s; still waiting for:\n"
            "  10.0.0.2: cleanup, waiting for 30s\n"
            "  node3 (no address): cleanup, waiting for 30s\n"
            "  node7 (no address): cleanup, waiting for 30s\n");
  { auto failed = std::move(second); }
  stop_.request_stop();
  { auto cut = std::move(first); }
  const std::string summary = Summary();
  EXPECT_NE(summary.find("  node3 (no address): interrupted during cleanup\n"
                         "  node7 (no address): failed during cleanup\n"),
            std::string::npos)
      << summary;
}

TEST_F(Board, SummaryInBothLanguages) {
  board_.AddPeers({"10.0.0.10", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5"});
  auto host = board_.Begin(NodeBoard::kThisHost, NodeStep::kPackageInstall, StepKind::kRemoteCall);
  host.Succeeded();
  board_.MarkInstalled(NodeBoard::kThisHost);
  board_.Begin("10.0.0.2", NodeStep::kVersionCheck, StepKind::kRemoteCall).Succeeded();
  board_.MarkInstalled("10.0.0.2");
  { auto failed = board_.Begin("10.0.0.3", NodeStep::kCopyingFiles, StepKind::kRemoteCall); }
  auto cut = board_.Begin("10.0.0.4", NodeStep::kPackageInstall, StepKind::kRemoteCall);
  auto queued = board_.Begin("10.0.0.5", NodeStep::kLinkQueue, StepKind::kQueued);
  stop_.request_stop();
  { auto refused = std::move(cut); }  // ends without success after the interruption
  EXPECT_EQ(Summary(),
            "\nInstallation interrupted; where each node stopped:\n"
            "  this host: installed\n"
            "  10.0.0.2: installed\n"
            "  10.0.0.3: failed during copying files\n"
            "  10.0.0.4: interrupted during package install (rpm may still be running there)\n"
            "  10.0.0.5: interrupted during link queue\n"
            "  10.0.0.10: not started\n");
  ScopedLanguage zh("zh_CN");
  EXPECT_EQ(Summary(),
            "\n安装已中断，各节点状态:\n"
            "  本机: 已安装\n"
            "  10.0.0.2: 已安装\n"
            "  10.0.0.3: 在复制文件步骤失败\n"
            "  10.0.0.4: 在安装软件包步骤中断（rpm 可能仍在该节点上运行）\n"
            "  10.0.0.5: 在排队等待链路步骤中断\n"
            "  10.0.0.10: 未开始\n");
  // No report once interrupted.
  At(seconds(500));
  EXPECT_FALSE(stall_.ReportIfStalled());
}

// A node between two steps when the stop comes, or cut off in one: the
// summary says what its finished steps did there, whatever the step that
// finished last. The peers' cleanup ends before this host copies, so a
// stop during this host's copy finds every peer cleaned and waiting.
TEST_F(Board, SummarySaysWhatTheFinishedStepsDidInEveryState) {
  using enum NodeStep;
  struct Case {
    std::string address;
    std::vector<NodeStep> succeeded;  // in order
    std::optional<NodeStep> cut;      // the step the stop ends, if any
    std::string english, chinese;
  };
  const std::vector<Case> cases = {
      {NodeBoard::kThisHost, {kCleanup}, kCopyingFiles, "interrupted during copying files", "在复制文件步骤中断"},
      {"10.0.0.2", {kCleanup}, {}, "plugin folder cleaned, nothing installed", "插件目录已清理，未安装"},
      {"10.0.0.3", {kCleanup, kLinkQueue}, {}, "link queue done, nothing installed", "排队等待链路步骤已完成，未安装"},
      {"10.0.0.4", {kCleanup, kLinkQueue, kCopyingFiles, kCompletionLine}, {},
       "completion line done, nothing installed", "添加命令补全步骤已完成，未安装"},
      {"10.0.0.5", {kCleanup, kLinkQueue, kCopyingFiles, kCompletionLine, kPackageManagerProbe, kPackageInstall}, {},
       "package installed, version not checked", "软件包已安装，未检查版本"},
      {"10.0.0.6", {kCleanup, kLinkQueue, kCopyingFiles, kCompletionLine, kPackageManagerProbe, kPackageInstall},
       kVersionCheck, "interrupted during version check (package installed)", "在检查版本步骤中断（软件包已安装）"},
      {"10.0.0.7", {kCleanup, kLinkQueue, kCopyingFiles, kCompletionLine, kPackageManagerProbe, kPackageInstall,
                    kVersionCheck},
       {}, "installed", "已安装"},
      {"10.0.0.8", {}, {}, "not started", "未开始"},
  };
  std::vector<std::string> peers;
  for (const Case& c : cases) {
    if (c.address != NodeBoard::kThisHost) peers.push_back(c.address);
  }
  board_.AddPeers(peers);
  std::vector<NodeBoard::Step> cut;
  for (const Case& c : cases) {
    for (NodeStep step : c.succeeded) board_.Begin(c.address, step, StepKind::kRemoteCall).Succeeded();
    if (c.cut) cut.push_back(board_.Begin(c.address, *c.cut, StepKind::kRemoteCall));
  }
  stop_.request_stop();
  cut.clear();  // each ends without success after the stop
  std::string english = "\nInstallation interrupted; where each node stopped:\n";
  std::string chinese = "\n安装已中断，各节点状态:\n";
  for (const Case& c : cases) {
    const bool host = c.address == NodeBoard::kThisHost;
    english += "  " + (host ? std::string("this host") : c.address) + ": " + c.english + "\n";
    chinese += "  " + (host ? std::string("本机") : c.address) + ": " + c.chinese + "\n";
  }
  EXPECT_EQ(Summary(), english);
  ScopedLanguage zh("zh_CN");
  EXPECT_EQ(Summary(), chinese);
}

// A report whose write blocks (a reader that stopped reading) holds up
// its writer alone: the board still answers, so the stop path that asks
// it goes on.
TEST_F(Board, BlockedWriteHoldsNoLockOfTheBoard) {
  struct BlockingOutput : console::Capture {
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    void Write(int, std::string_view) override {
      entered.set_value();
      released.wait();
    }
  } output;
  auto stuck = board_.Begin("10.0.0.2", NodeStep::kPackageInstall, StepKind::kRemoteCall);
  At(seconds(30));
  std::thread reporter([&] { stall_.ReportIfStalled(); });
  output.entered.get_future().wait();
  auto answered = std::async(std::launch::async, [&] {
    stop_.request_stop();
    { auto cut = std::move(stuck); }
    return Summary();
  });
  const bool in_time = answered.wait_for(seconds(10)) == std::future_status::ready;
  output.release.set_value();
  reporter.join();
  ASSERT_TRUE(in_time) << "the board was locked while its report was being written";
  EXPECT_NE(answered.get().find("  10.0.0.2: interrupted during package install (rpm may still be running there)\n"),
            std::string::npos);
}

TEST_F(Board, ThisHostInterruptedBeforeAnyPeerIsKnown) {
  auto cleanup = board_.Begin(NodeBoard::kThisHost, NodeStep::kCleanup, StepKind::kLocalWork);
  stop_.request_stop();
  EXPECT_EQ(Summary(),
            "\nInstallation interrupted; where each node stopped:\n"
            "  this host: interrupted during cleanup\n");
}

}  // namespace
}  // namespace packager
