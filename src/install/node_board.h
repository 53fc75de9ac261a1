// Where every node of an installation stands: the step each one is in and
// since when, and how each one ended. The workers and the installation flow
// write it; the run's watch reads it. When no remote call has finished for
// the stall interval, the board names every node still waiting, with its
// step and how long it has been in it, so a peer that stops answering is
// never waited for in silence. After an interruption it says where each
// node stopped.
//
// The board also owns the line that is open on standard output (the
// fan-out's progress bar, or a message that the next one completes), so a
// report can put it back under itself. It builds every text under its lock
// and writes it after releasing it: a standard output that blocks holds up
// the writer alone, never a thread that only asks the board.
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

class NodeBoard {
 public:
  using Now = std::function<MonotonicClock::time_point()>;

  // This host, as the package install addresses it.
  static constexpr const char* kThisHost = kThisHostAddress.data();

  // A step that ends without success once `stop` is requested was
  // interrupted.
  NodeBoard(MonotonicClock::duration stall_interval, std::stop_token stop, Now now = MonotonicClock::now);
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

  // The fan-out's progress line: drawn now, and again under every report
  // until EndProgress, which ends the line.
  void DrawProgress(int64_t finished, int64_t total, MonotonicClock::time_point start);
  void EndProgress();
  // Text written without a line break that the next message completes;
  // repeated under a report. Empty when no line is open.
  void SetOpenLine(std::string text);

  // When the next report could be due: one stall interval after the last
  // change, or after the last time one was due.
  MonotonicClock::time_point NextCheck() const;
  // Writes a report (and the open line again) when no remote call has
  // ended for the stall interval while some node waits on one. True when it
  // wrote one.
  bool ReportIfStalled();

  bool interrupted() const { return stop_.stop_requested(); }
  // This host, then every peer in the order of NodeBefore, each with its
  // state: installed, failed during a step, interrupted during a step, not
  // started, or, between two steps, what its finished steps did there (a
  // peer whose plugin folder was cleaned while this host's own steps ran).
  // A package install cut off may still run on its node: the installer
  // ends its ssh, and the node's rpm goes on.
  std::string Summary() const;

 private:
  enum class State { kWaiting, kInStep, kInstalled, kFailed, kInterrupted };
  struct Node {
    State state = State::kWaiting;
    NodeStep step = NodeStep::kCleanup;
    // The last step that succeeded there; none before the first.
    std::optional<NodeStep> done;
    StepKind kind = StepKind::kLocalWork;
    MonotonicClock::time_point since;
  };
  void EndStep(const std::string& address, bool ok);
  std::string StallReportLocked(MonotonicClock::time_point now) const;
  std::string OpenLineLocked(MonotonicClock::time_point now) const;

  const MonotonicClock::duration stall_interval_;
  const Now now_;
  const std::stop_token stop_;
  mutable std::mutex mutex_;
  std::map<std::string, Node, NodeOrder> nodes_;
  MonotonicClock::time_point last_progress_;  // the last step begun or ended, or call ended
  MonotonicClock::time_point last_look_;      // the last time a report was due
  std::optional<int64_t> progress_finished_;
  int64_t progress_total_ = 0;
  MonotonicClock::time_point progress_start_;
  std::string open_line_;
};

}  // namespace packager
