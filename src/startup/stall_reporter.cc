/*
 * Runs the board's stall checks on a detached thread that shares one mutex-guarded block with the
 * reporter, through which the destructor ends it.
 */
#include "startup/stall_reporter.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace packager {

struct StallReporter::Shared {
  std::mutex mutex;
  // The _any variant, because only its waits take a stop token.
  std::condition_variable_any wake;
  bool run_ended = false;
  bool done = false;
};

StallReporter::StallReporter(std::shared_ptr<NodeBoard> board, std::stop_token stop)
    : shared_(std::make_shared<Shared>()), stop_(stop) {
  try {
    std::thread([board = std::move(board), shared = shared_, stop] {
      std::unique_lock<std::mutex> lock(shared->mutex);
      while (!shared->run_ended && !stop.stop_requested()) {
        // True only once the run has ended; a passed deadline or a stop gives false.
        if (shared->wake.wait_until(lock, stop, board->NextCheck(), [&] { return shared->run_ended; })) break;
        // Released while reporting, so a blocked write cannot keep the destructor from taking the
        // mutex.
        lock.unlock();
        board->ReportIfStalled();
        lock.lock();
      }
      shared->done = true;
      shared->wake.notify_all();
    }).detach();
    // Stays false if the thread could not start, or the destructor would wait forever for done.
    reporting_ = true;
  } catch (const std::system_error&) {
    // No stall reports.
  }
}

StallReporter::~StallReporter() {
  if (!reporting_) return;
  std::unique_lock<std::mutex> lock(shared_->mutex);
  shared_->run_ended = true;
  shared_->wake.notify_all();
  // After a stop the thread may be stuck in a write that nobody reads; the
  // process ends without it.
  if (!stop_.stop_requested()) shared_->wake.wait(lock, [&] { return shared_->done; });
}

}  // namespace packager
