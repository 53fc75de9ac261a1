#include "startup/stall_reporter.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "install/board_reports.h"
#include "install/run_fault.h"

namespace packager {

struct StallReporter::Shared {
  std::mutex mutex;
  // The _any variant, because only its waits take a stop token.
  std::condition_variable_any wake;
  bool run_ended = false;
  bool done = false;
};

StallReporter::StallReporter(std::shared_ptr<const NodeBoard> board, std::shared_ptr<Screen> screen,
                             MonotonicClock::duration interval, std::stop_token stop,
                             std::function<void()> request_stop)
    : shared_(std::make_shared<Shared>()), stop_(stop) {
  try {
    std::thread([board = std::move(board), screen = std::move(screen), interval, shared = shared_, stop,
                 request_stop = std::move(request_stop)] {
      StallCheck check(*board, *screen, interval);
      std::unique_lock<std::mutex> lock(shared->mutex);
      try {
        while (!shared->run_ended && !stop.stop_requested()) {
          if (shared->wake.wait_until(lock, stop, check.NextCheck(), [&] { return shared->run_ended; })) break;
          lock.unlock();
          check.ReportIfStalled();
          lock.lock();
        }
      } catch (...) {
        if (!lock.owns_lock()) lock.lock();
        // The stop is requested under the lock, and only while End waits
        // for this thread or has not come yet: End returns without waiting
        // only once the stop is requested, so `request_stop` never reaches
        // a run that has ended. The line goes out after the lock, so End
        // never waits on a standard error that blocks.
        const bool running = !shared->run_ended && !stop.stop_requested();
        if (running) request_stop();
        lock.unlock();
        // The stop is requested already: this says the fault.
        if (running) EndRunOnFault("stall report", nullptr);
        lock.lock();
      }
      shared->done = true;
      shared->wake.notify_all();
    }).detach();
    reporting_ = true;
  } catch (...) {
    // No thread (none could be created, or no memory for it): no stall
    // reports.
  }
}

StallReporter::~StallReporter() { End(); }

void StallReporter::End() {
  if (!reporting_) return;
  reporting_ = false;
  std::unique_lock<std::mutex> lock(shared_->mutex);
  shared_->run_ended = true;
  shared_->wake.notify_all();
  // After a stop the thread may be stuck in a write that nobody reads; the
  // process ends without it.
  if (!stop_.stop_requested()) shared_->wake.wait(lock, [&] { return shared_->done; });
}

}  // namespace packager
