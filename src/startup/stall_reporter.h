// Names the nodes a stalled installation waits for: a thread that sleeps
// until a report could be due on the run's board, has the board write one if
// nothing has moved, and sleeps again, until the run ends or is stopped.
//
// Stall reports are the one kind of output that comes from a thread of its
// own, so it is this thread alone that blocks when standard output does.
// It runs detached and owns what it shares: one blocked in a write when an
// interrupted run ends is left to the end of the process, and touches
// nothing that ends before.
#pragma once

#include <memory>
#include <stop_token>

#include "install/node_board.h"

namespace packager {

class StallReporter {
 public:
  // Starts the thread; without one, the run goes on without reports.
  StallReporter(std::shared_ptr<NodeBoard> board, std::stop_token stop);
  // A quiet run waits for the thread to be done, so no report follows the
  // run; a stopped one does not wait.
  ~StallReporter();
  StallReporter(const StallReporter&) = delete;
  StallReporter& operator=(const StallReporter&) = delete;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::stop_token stop_;
  bool reporting_ = false;
};

}  // namespace packager
