#include "install/node_board.h"

#include "config/messages.h"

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

NodeBoard::NodeBoard(std::stop_token stop, Now now)
    : now_(std::move(now)), stop_(std::move(stop)), last_progress_(now_()) {}

NodeEntry& NodeBoard::NodeLocked(const std::string& address) {
  return nodes_.try_emplace(address, NodeEntry{.key = address}).first->second;
}

void NodeBoard::AddPeers(const std::vector<std::string>& addresses) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& address : addresses) NodeLocked(address);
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
  NodeEntry& node = NodeLocked(address);
  node.state = NodeState::kInStep;
  node.step = step;
  node.kind = kind;
  node.since = now;
  last_progress_ = now;
  return Step(this, address);
}

void NodeBoard::EndStep(const std::string& address, bool ok) {
  std::lock_guard<std::mutex> lock(mutex_);
  NodeEntry& node = NodeLocked(address);
  node.state = ok ? NodeState::kWaiting : interrupted() ? NodeState::kInterrupted : NodeState::kFailed;
  if (ok) node.done = node.step;
  node.kind = StepKind::kLocalWork;
  last_progress_ = now_();
}

void NodeBoard::MarkInstalled(const std::string& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  NodeLocked(address).state = NodeState::kInstalled;
}

void NodeBoard::Forget(const std::string& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  nodes_.erase(address);
}

void NodeBoard::NoteProgress() {
  std::lock_guard<std::mutex> lock(mutex_);
  last_progress_ = now_();
}

MonotonicClock::time_point NodeBoard::last_progress() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_progress_;
}

BoardSnapshot NodeBoard::Snapshot() const {
  BoardSnapshot snapshot;
  std::lock_guard<std::mutex> lock(mutex_);
  snapshot.taken = now_();
  snapshot.last_progress = last_progress_;
  snapshot.interrupted = interrupted();
  snapshot.nodes.reserve(nodes_.size());
  for (const auto& [address, node] : nodes_) snapshot.nodes.push_back(node);
  return snapshot;
}

}  // namespace packager
