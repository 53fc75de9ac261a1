#include "install/screen.h"

#include <utility>

#include "base/console.h"
#include "install/progress.h"

namespace packager {

Screen::Screen(Now now) : now_(std::move(now)) {}

void Screen::DrawProgress(int64_t finished, int64_t total, MonotonicClock::time_point start) {
  std::lock_guard<std::mutex> lock(mutex_);
  progress_finished_ = finished;
  progress_total_ = total;
  progress_start_ = start;
  console::Out(OpenLineLocked(now_()));
}

void Screen::EndProgress() {
  std::lock_guard<std::mutex> lock(mutex_);
  progress_finished_.reset();
  console::Out("\n");
}

Screen::OpenLine Screen::Open(std::string text) {
  std::lock_guard<std::mutex> lock(mutex_);
  console::Out(text);
  open_line_ = std::move(text);
  return OpenLine(this);
}

Screen::OpenLine::~OpenLine() {
  if (!screen_) return;
  std::lock_guard<std::mutex> lock(screen_->mutex_);
  screen_->open_line_.clear();
}

void Screen::Report(std::string report, MonotonicClock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  report += OpenLineLocked(now);
  console::Out(report);
}

std::string Screen::OpenLineLocked(MonotonicClock::time_point now) const {
  if (progress_finished_) return ProgressLine(*progress_finished_, progress_total_, now - progress_start_);
  return open_line_;
}

}  // namespace packager
