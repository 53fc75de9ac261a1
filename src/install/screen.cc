#include "install/screen.h"

#include <utility>

#include "base/console.h"
#include "install/progress.h"

namespace packager {

Screen::Screen(Now now) : now_(std::move(now)) {}

// Each text is made under the lock and written after it is released: a
// standard output that blocks (a reader that stopped) holds up the writer
// alone, never a thread that only comes to change the line, nor, once the
// run is stopped and standard output takes nothing, the run's unwinding.
void Screen::DrawProgress(int64_t finished, int64_t total, MonotonicClock::time_point start) {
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

void Screen::EndProgress() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    progress_finished_.reset();
  }
  console::Out("\n");
}

Screen::OpenLine Screen::Open(std::string text) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    open_line_ = text;
  }
  console::Out(text);
  return OpenLine(this);
}

Screen::OpenLine::~OpenLine() {
  if (!screen_) return;
  std::lock_guard<std::mutex> lock(screen_->mutex_);
  screen_->open_line_.clear();
}

void Screen::Report(std::string report, MonotonicClock::time_point now) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    report += OpenLineLocked(now);
  }
  console::Out(report);
}

std::string Screen::OpenLineLocked(MonotonicClock::time_point now) const {
  if (progress_finished_) return ProgressLine(*progress_finished_, progress_total_, now - progress_start_);
  return open_line_;
}

}  // namespace packager
