// Where every node of an installation stands, as data: the step each one is
// in and since when, how each one ended, and when the run last moved. The
// workers and the installation flow write it; whoever reports reads it as a
// snapshot, taken whole under the board's lock, and builds its text from
// that (install/board_reports.h: the stall report and the interruption
// summary). The board writes nothing: what the terminal shows is the
// screen's (install/screen.h), so a standard output that blocks never holds
// the board, and the stop path that asks it goes on.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "install/node_order.h"

namespace packager {

// A node's steps, in the order a peer takes them. A step added here is
// also named in node_board.cc (WrittenName; the compiler says where one is
// missing) and in the catalogue, and copied by hand into the reference job
// of bench/real_peers.sh and the count of connections per peer in
// README.md ("On large clusters").
enum class NodeStep {
  kPlatformProbe,  // asking a peer the cleanup did not see for its platform version
  kCleanup,
  kLinkQueue,  // waiting for a turn on the link, before the first copy
  kCopyingFiles,
  kCompletionLine,
  kPackageManagerProbe,
  kPackageInstall,
  kVersionCheck,
};

// The step's name in the run's language.
std::string NodeStepName(NodeStep step);

// How the reports name a node: "this host" for this host, a peer as it is
// keyed. A peer is keyed by how the installer names it (MemberLabel: its
// address, or for a member without one its name), so members without an
// address are nodes of their own; the remote calls keep the address.
std::string NodeName(const std::string& address);

// What a node waits on during a step, which decides whether the stall
// report names it.
enum class StepKind {
  kLocalWork,   // this host's own work: never named
  kRemoteCall,  // another program over ssh or rsync: named
  kQueued,      // a turn that others hold (on the link): named
};

// Where one node stands.
enum class NodeState {
  kWaiting,      // between two steps, or before the first
  kInStep,       // in `step` since `since`
  kInstalled,    // its whole installation succeeded
  kFailed,       // `step` ended without success
  kInterrupted,  // `step` ended without success once the run was stopped
};

struct NodeEntry {
  // As the board keys it: NodeBoard::kThisHost or the peer's label.
  std::string key;
  NodeState state = NodeState::kWaiting;
  // The step it is in or ended in.
  NodeStep step = NodeStep::kCleanup;
  // The last step that succeeded there; none before the first.
  std::optional<NodeStep> done{};
  StepKind kind = StepKind::kLocalWork;
  MonotonicClock::time_point since{};
};

// The board at one moment.
struct BoardSnapshot {
  // When it was taken, on the board's clock.
  MonotonicClock::time_point taken{};
  // The last step begun or ended, or remote call ended.
  MonotonicClock::time_point last_progress{};
  // The run's stop was requested.
  bool interrupted = false;
  // Every node the board knows, in the nodes' order (this host first).
  std::vector<NodeEntry> nodes{};
};

class NodeBoard {
 public:
  using Now = std::function<MonotonicClock::time_point()>;

  // This host, as the package install addresses it.
  static constexpr const char* kThisHost = kThisHostAddress.data();

  // A step that ends without success once `stop` is requested was
  // interrupted.
  explicit NodeBoard(std::stop_token stop, Now now = MonotonicClock::now);
  NodeBoard(const NodeBoard&) = delete;
  NodeBoard& operator=(const NodeBoard&) = delete;

  // The peers of the run, so that the summary also names those that no
  // step has reached yet.
  void AddPeers(const std::vector<std::string>& addresses);

  // One step on one node, from Begin until Succeeded, or failed when it
  // ends without.
  class Step {
   public:
    Step(NodeBoard* board, std::string address) : board_(board), address_(std::move(address)) {}
    Step(Step&& other) noexcept : board_(other.board_), address_(std::move(other.address_)) { other.board_ = nullptr; }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;
    Step& operator=(Step&&) = delete;
    ~Step();
    void Succeeded();

   private:
    NodeBoard* board_;
    std::string address_;
  };
  [[nodiscard]] Step Begin(const std::string& address, NodeStep step, StepKind kind);
  // The node's whole installation succeeded.
  void MarkInstalled(const std::string& address);
  // The run leaves the node alone (its platform ships the tool): the
  // reports no longer name it, as they never name an offline one.
  void Forget(const std::string& address);
  // A remote call has ended, whatever its result: the run is moving.
  void NoteProgress();

  bool interrupted() const { return stop_.stop_requested(); }
  // The last step begun or ended, or remote call ended.
  MonotonicClock::time_point last_progress() const;
  // Every node as it stands now, and when the run last moved.
  BoardSnapshot Snapshot() const;

 private:
  void EndStep(const std::string& address, bool ok);
  NodeEntry& NodeLocked(const std::string& address);

  const Now now_;
  const std::stop_token stop_;
  mutable std::mutex mutex_;
  std::map<std::string, NodeEntry, NodeOrder> nodes_;
  MonotonicClock::time_point last_progress_;
};

}  // namespace packager
