// What the terminal shows at the end of standard output: the one line left
// open there (the fan-out's progress bar, or a message that the next one
// completes), so that a report written meanwhile can put it back under
// itself. Everything that leaves a line open writes through it, and it alone
// knows that line.
//
// It makes each text under its own lock and writes it after releasing it,
// so a standard output that blocks holds up the writer alone: never a thread
// that comes to change the line (a worker, the collector, the flow ending an
// open line), and so never an interrupted run's unwinding, since standard
// output takes nothing once the run is stopped. Two writes that race may
// reach the terminal in either order, as two messages of two workers do.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "base/clock.h"

namespace packager {

class Screen {
 public:
  using Now = std::function<MonotonicClock::time_point()>;

  explicit Screen(Now now = MonotonicClock::now);
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // The fan-out's progress line: drawn now, and again under every report
  // until EndProgress, which ends the line.
  void DrawProgress(int64_t finished, int64_t total, MonotonicClock::time_point start);
  void EndProgress();

  // A message written without a line break, which the next one completes;
  // repeated under every report while it lives.
  class [[nodiscard]] OpenLine {
   public:
    OpenLine(OpenLine&& other) noexcept : screen_(other.screen_) { other.screen_ = nullptr; }
    OpenLine(const OpenLine&) = delete;
    OpenLine& operator=(const OpenLine&) = delete;
    OpenLine& operator=(OpenLine&&) = delete;
    ~OpenLine();

   private:
    friend class Screen;
    explicit OpenLine(Screen* screen) : screen_(screen) {}
    Screen* screen_;
  };
  // Writes `text`, in the run's language already, and holds it open.
  OpenLine Open(std::string text);

  // Writes `report`, then the open line again as it reads at `now`.
  void Report(std::string report, MonotonicClock::time_point now);

 private:
  std::string OpenLineLocked(MonotonicClock::time_point now) const;

  const Now now_;
  mutable std::mutex mutex_;
  std::optional<int64_t> progress_finished_;
  int64_t progress_total_ = 0;
  MonotonicClock::time_point progress_start_;
  std::string open_line_;
};

}  // namespace packager
