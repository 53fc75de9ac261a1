// Names the nodes a stalled installation waits for: a thread that sleeps
// until a report could be due on the run's board, writes one on the run's
// screen if nothing has moved (install/board_reports.h: when, and what),
// and sleeps again, until the run ends or is stopped.
//
// What writes from which thread: the flow's lines and the summary of a run
// that has unwound come from the main thread, each node's lines from its
// fan-out worker, the progress bar from the fan-out's collector, the
// summary of a run that cannot unwind from a detached thread of the watch,
// and the stall reports from this thread. Each message goes out in one
// write under the stream's lock (base/console.h): a standard output that
// blocks holds up the thread in that write and each that comes to write
// after it, never one that only asks the board or waits on a child.
//
// The thread runs detached and owns what it shares: one blocked in a write
// when an interrupted run ends is left to the end of the process, and
// touches nothing that ends before (the console and the catalogue it may
// still be in at exit are never destroyed).
//
// An exception on the thread (std::bad_alloc while a report is formatted)
// ends the run as an interruption does (install/run_fault.h), so long as
// the run has not ended.
#pragma once

#include <functional>
#include <memory>
#include <stop_token>

#include "base/clock.h"
#include "install/node_board.h"
#include "install/screen.h"

namespace packager {

class StallReporter {
 public:
  // Starts the thread; without one, the run goes on without reports.
  // `request_stop` requests the run's stop, on a fault of the thread; it is
  // never called once End has returned.
  StallReporter(std::shared_ptr<const NodeBoard> board, std::shared_ptr<Screen> screen,
                MonotonicClock::duration interval, std::stop_token stop, std::function<void()> request_stop);
  // End, if it has not been.
  ~StallReporter();
  StallReporter(const StallReporter&) = delete;
  StallReporter& operator=(const StallReporter&) = delete;

  // The run has ended: a quiet run waits for the thread to be done, so no
  // report follows the run; a stopped one does not wait.
  void End();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::stop_token stop_;
  bool reporting_ = false;
};

}  // namespace packager
