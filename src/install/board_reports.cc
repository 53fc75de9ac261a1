#include "install/board_reports.h"

#include <algorithm>

#include "config/messages.h"
#include "install/progress.h"

namespace packager {

std::string StallReport(const BoardSnapshot& board) {
  std::string waiting;
  for (const NodeEntry& node : board.nodes) {
    if (node.state != NodeState::kInStep || node.kind == StepKind::kLocalWork) continue;
    waiting += Format(ToEn("  %s: %s，已等待 %s\n"),
                      {NodeName(node.key), NodeStepName(node.step), ElapsedText(board.taken - node.since)});
  }
  if (waiting.empty()) return {};
  return Format(ToEn("\n已有 %s 没有远程操作完成，仍在等待:\n"), {ElapsedText(board.taken - board.last_progress)}) +
         waiting;
}

namespace {

std::string StateOf(const NodeEntry& node) {
  switch (node.state) {
    case NodeState::kInstalled:
      return std::string(ToEn("已安装"));
    case NodeState::kFailed:
      return Format(ToEn("在%s步骤失败"), {NodeStepName(node.step)});
    case NodeState::kInStep:
    case NodeState::kInterrupted:
      // The version check comes after the package install succeeded.
      return Format(ToEn(node.step == NodeStep::kPackageInstall ? "在%s步骤中断（rpm 可能仍在该节点上运行）"
                         : node.step == NodeStep::kVersionCheck ? "在%s步骤中断（软件包已安装）"
                                                                : "在%s步骤中断"),
                    {NodeStepName(node.step)});
    case NodeState::kWaiting:
      break;
  }
  // Between two steps: what the finished ones did there. Every step is
  // named, so that -Wswitch asks where a new one stands.
  if (!node.done) return std::string(ToEn("未开始"));
  switch (*node.done) {
    case NodeStep::kCleanup:
      return std::string(ToEn("插件目录已清理，未安装"));
    case NodeStep::kPlatformProbe:
    case NodeStep::kLinkQueue:
    case NodeStep::kCopyingFiles:
    case NodeStep::kCompletionLine:
    case NodeStep::kPackageManagerProbe:
      return Format(ToEn("%s步骤已完成，未安装"), {NodeStepName(*node.done)});
    case NodeStep::kPackageInstall:
      return std::string(ToEn("软件包已安装，未检查版本"));
    case NodeStep::kVersionCheck:
      return std::string(ToEn("已安装"));
  }
  return {};
}

std::string Line(const NodeEntry& node) { return "  " + NodeName(node.key) + ": " + StateOf(node) + "\n"; }

}  // namespace

std::string InterruptionSummary(const BoardSnapshot& board) {
  std::string text(ToEn("\n安装已中断，各节点状态:\n"));
  // This host first: the nodes' order puts it there.
  if (board.nodes.empty() || board.nodes.front().key != NodeBoard::kThisHost) {
    text += Line(NodeEntry{.key = NodeBoard::kThisHost});
  }
  for (const NodeEntry& node : board.nodes) text += Line(node);
  return text;
}

MonotonicClock::time_point StallCheck::NextCheck() const {
  return std::max(board_.last_progress(), last_look_) + interval_;
}

bool StallCheck::ReportIfStalled() {
  const BoardSnapshot board = board_.Snapshot();
  if (board.interrupted || board.taken < std::max(board.last_progress, last_look_) + interval_) return false;
  // Whether or not anything waits, the next look is one interval away: a
  // report repeats at the interval while nothing changes, and an idle
  // board costs one wake-up per interval.
  last_look_ = board.taken;
  std::string report = StallReport(board);
  if (report.empty()) return false;
  screen_.Report(std::move(report), board.taken);
  return true;
}

}  // namespace packager
