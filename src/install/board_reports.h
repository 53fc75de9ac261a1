// What is said about the nodes, each text built from one snapshot of the
// board: the stall report and when one is due, and the interruption
// summary. When no remote call has finished for the stall interval, the
// report names every node still waiting on one (or on a turn on the link),
// with its step and how long it has been in it, so a peer that stops
// answering is never waited for in silence. After an interruption the
// summary says where each node stopped.
#pragma once

#include <string>

#include "base/clock.h"
#include "install/node_board.h"
#include "install/screen.h"

namespace packager {

// The nodes waiting on a remote call or a queue, with the time since the
// run last moved; empty when none waits.
std::string StallReport(const BoardSnapshot& board);

// This host, then every peer in the nodes' order, each with its state:
// installed, failed during a step, interrupted during a step, not started,
// or, between two steps, what its finished steps did there (a peer whose
// plugin folder was cleaned while this host's own steps ran). A package
// install cut off may still run on its node: the installer ends its ssh,
// and the node's rpm goes on.
std::string InterruptionSummary(const BoardSnapshot& board);

// When a stall report is due, for the one thread that writes them: one
// stall interval after the run last moved, or after the last time one was
// due. Not thread-safe; the board and the screen it reads and writes are.
class StallCheck {
 public:
  StallCheck(const NodeBoard& board, Screen& screen, MonotonicClock::duration interval)
      : board_(board), screen_(screen), interval_(interval) {}

  // When the next report could be due.
  MonotonicClock::time_point NextCheck() const;
  // Writes a report on the screen, the open line again under it, when no
  // remote call has ended for the interval while some node waits on one,
  // and the run is not stopped. True when it wrote one.
  bool ReportIfStalled();

 private:
  const NodeBoard& board_;
  Screen& screen_;
  const MonotonicClock::duration interval_;
  MonotonicClock::time_point last_look_{};  // the last time a report was due
};

}  // namespace packager
