#include "install/node_board.h"

#include <algorithm>

#include "base/console.h"
#include "config/messages.h"
#include "install/progress.h"

namespace packager {

namespace {

// A step's name as written, in Chinese; the catalogue has its English. No
// default: the compiler names a step left out (-Wswitch).
std::string_view WrittenName(NodeStep step) {
  switch (step) {
    case NodeStep::kPlatformProbe: return "检查平台版本";
    case NodeStep::kCleanup: return "清理插件目录";
    case NodeStep::kLinkQueue: return "排队等待链路";
    case NodeStep::kCopyingFiles: return "复制文件";
    case NodeStep::kCompletionLine: return "添加命令补全";
    case NodeStep::kPackageManagerProbe: return "检测包管理器";
    case NodeStep::kPackageInstall: return "安装软件包";
    case NodeStep::kVersionCheck: return "检查版本";
  }
  return {};  // a value outside NodeStep
}

}  // namespace

std::string NodeStepName(NodeStep step) { return std::string(ToEn(WrittenName(step))); }

std::string NodeName(const std::string& address) {
  return address == NodeBoard::kThisHost ? std::string(ToEn("本机")) : address;
}

NodeBoard::NodeBoard(MonotonicClock::duration stall_interval, std::stop_token stop, Now now)
    : stall_interval_(stall_interval),
      now_(std::move(now)),
      stop_(std::move(stop)),
      last_progress_(now_()),
      last_look_(last_progress_) {}

void NodeBoard::AddPeers(const std::vector<std::string>& addresses) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& address : addresses) nodes_.try_emplace(address);
}

NodeBoard::Step::~Step() {
  if (board_) board_->EndStep(address_, false);
}

void NodeBoard::Step::Succeeded() {
  if (board_) board_->EndStep(address_, true);
  board_ = nullptr;
}

NodeBoard::Step NodeBoard::Begin(const std::string& address, NodeStep step, StepKind kind) {
  std::lock_guard<std::mutex> lock(mutex_);
  const MonotonicClock::time_point now = now_();
  Node& node = nodes_[address];
  node.state = State::kInStep;
  node.step = step;
  node.kind = kind;
  node.since = now;
  last_progress_ = now;
  return Step(this, address);
}

void NodeBoard::EndStep(const std::string& address, bool ok) {
  std::lock_guard<std::mutex> lock(mutex_);
  Node& node = nodes_[address];
  node.state = ok ? State::kWaiting : interrupted() ? State::kInterrupted : State::kFailed;
  if (ok) node.done = node.step;
  node.kind = StepKind::kLocalWork;
  last_progress_ = now_();
}

void NodeBoard::MarkInstalled(const std::string& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  nodes_[address].state = State::kInstalled;
}

void NodeBoard::Forget(const std::string& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  nodes_.erase(address);
}

void NodeBoard::NoteProgress() {
  std::lock_guard<std::mutex> lock(mutex_);
  last_progress_ = now_();
}

void NodeBoard::DrawProgress(int64_t finished, int64_t total, MonotonicClock::time_point start) {
  std::string line;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    progress_finished_ = finished;
    progress_total_ = total;
    progress_start_ = start;
    line = OpenLineLocked(now_());
  }
  console::Out(line);
}

void NodeBoard::EndProgress() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    progress_finished_.reset();
  }
  console::Out("\n");
}

void NodeBoard::SetOpenLine(std::string text) {
  std::lock_guard<std::mutex> lock(mutex_);
  open_line_ = std::move(text);
}

std::string NodeBoard::OpenLineLocked(MonotonicClock::time_point now) const {
  if (progress_finished_) return ProgressLine(*progress_finished_, progress_total_, now - progress_start_);
  return open_line_;
}

MonotonicClock::time_point NodeBoard::NextCheck() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::max(last_progress_, last_look_) + stall_interval_;
}

bool NodeBoard::ReportIfStalled() {
  std::string report;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const MonotonicClock::time_point now = now_();
    if (interrupted() || now < std::max(last_progress_, last_look_) + stall_interval_) return false;
    // Whether or not anything waits, the next look is one interval away: a
    // report repeats at the interval while nothing changes, and an idle
    // board costs one wake-up per interval.
    last_look_ = now;
    report = StallReportLocked(now);
    if (report.empty()) return false;
    report += OpenLineLocked(now);
  }
  console::Out(report);
  return true;
}

std::string NodeBoard::StallReportLocked(MonotonicClock::time_point now) const {
  std::string waiting;
  for (const auto& [address, node] : nodes_) {
    if (node.state != State::kInStep || node.kind == StepKind::kLocalWork) continue;
    waiting += Format(ToEn("  %s: %s，已等待 %s\n"),
                      {NodeName(address), NodeStepName(node.step), ElapsedText(now - node.since)});
  }
  if (waiting.empty()) return {};
  return Format(ToEn("\n已有 %s 没有远程操作完成，仍在等待:\n"), {ElapsedText(now - last_progress_)}) + waiting;
}

std::string NodeBoard::Summary() const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto state_of = [](const Node& node) -> std::string {
    switch (node.state) {
      case State::kInstalled:
        return std::string(ToEn("已安装"));
      case State::kFailed:
        return Format(ToEn("在%s步骤失败"), {NodeStepName(node.step)});
      case State::kInStep:
      case State::kInterrupted:
        // The version check comes after the package install succeeded.
        return Format(ToEn(node.step == NodeStep::kPackageInstall ? "在%s步骤中断（rpm 可能仍在该节点上运行）"
                           : node.step == NodeStep::kVersionCheck ? "在%s步骤中断（软件包已安装）"
                                                                  : "在%s步骤中断"),
                      {NodeStepName(node.step)});
      case State::kWaiting:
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
  };
  auto line = [&](const std::string& name, const Node& node) {
    return "  " + name + ": " + state_of(node) + "\n";
  };
  std::string text(ToEn("\n安装已中断，各节点状态:\n"));
  // This host first: the nodes' order puts it there.
  if (!nodes_.contains(kThisHost)) text += line(NodeName(kThisHost), Node{});
  for (const auto& [address, node] : nodes_) text += line(NodeName(address), node);
  return text;
}

}  // namespace packager
