// Watches an installation from a thread of its own, for as long as it
// lives: it names the nodes a stalled run waits for, and it turns SIGINT,
// SIGTERM and SIGHUP into an orderly end.
//
// The three signals are blocked in every thread of the run (threads started
// later inherit the mask; children get a clean one) and arrive on a
// signalfd, which the watch polls together with the board's next stall
// check, so it sleeps until one of the two is due and never polls on a
// tick. On the first signal the board is marked interrupted, standard
// output closes, no child starts any more and every process below the
// installer gets SIGTERM, and SIGKILL if it is still there after a grace
// time. The workers then end on their own, the flow unwinds, and the entry
// point prints the board's summary and exits with status 1. A second signal
// ends the process at once, with status 1; the copy that timeout(1) sends
// to the process group right after its first does not count.
//
// Every child runs in a session of its own, so Ctrl-C and a hang-up reach
// the installer alone: no child ends before the board is marked.
#pragma once

#include <chrono>
#include <thread>

#include "install/node_board.h"

namespace packager {

class InstallWatch {
 public:
  explicit InstallWatch(NodeBoard& board, std::chrono::milliseconds stop_grace = std::chrono::seconds(5));
  ~InstallWatch();
  InstallWatch(const InstallWatch&) = delete;
  InstallWatch& operator=(const InstallWatch&) = delete;

  // False when the watch could not be set up; the run then goes on
  // unwatched, with the signals' usual effect.
  bool watching() const { return thread_.joinable(); }

 private:
  void Run();

  NodeBoard& board_;
  const std::chrono::milliseconds stop_grace_;
  int signal_fd_ = -1;
  int wake_fd_ = -1;
  std::thread thread_;
};

}  // namespace packager
