// Standard output and standard error for every message of the installer.
// Each message is formatted whole by its caller and handed over here in one
// piece, which goes out in one write(2) with no stdio buffer in between, so
// lines from parallel workers never interleave mid-message and a progress
// redraw reaches the terminal at once.
#pragma once

#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

namespace packager::console {

void Out(std::string_view text);
void Err(std::string_view text);

// While it lives, standard output takes nothing more once `stop` is
// requested (an installation is interrupted): lines of nodes whose work was
// cut off would only contradict the summary that goes to standard error.
// Standard output is the process's, so this is the process's state, held by
// the one installing run (startup/install_run.h) for as long as it lives.
// When it ends, the one it replaced is back, except after its stop: the
// process is about to end with the summary, and a detached thread of the
// run (a stall report) may still come to a write.
class OutStop {
 public:
  explicit OutStop(std::stop_token stop);
  ~OutStop();
  OutStop(const OutStop&) = delete;
  OutStop& operator=(const OutStop&) = delete;

 private:
  const std::stop_token stop_;
  std::stop_token previous_;
};

// Says, once, that a write to standard output failed, with the system's
// reason ("no space left on device"): without it, `> /dev/full` would lose
// every message unnoticed. A reader that has gone (EPIPE, a `| head`) chose
// to stop reading, and is never said. The entry point sets it once, when the
// run's language is known; until then a failure is not said.
using OutFailureReport = void (*)(std::string_view reason);
void ReportOutFailureWith(OutFailureReport report);

// Where Out and Err go. The process writes to fd 1 and fd 2; tests put a
// Capture in place.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void Write(int fd, std::string_view text) = 0;
};

// Collects both streams in memory while it lives. Thread-safe.
class Capture : public Sink {
 public:
  Capture();
  ~Capture() override;
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  void Write(int fd, std::string_view text) override;
  std::string out() const;
  std::string err() const;

 private:
  mutable std::mutex mutex_;
  std::string out_;
  std::string err_;
  Sink* previous_;
};

// WriteAll (base/file.h) under the descriptor's output lock, so that no
// other message comes between the pieces of a write cut short. Standard
// error has a lock of its own: a standard output that blocks (a reader that
// stopped reading) never holds up a report on standard error. What the
// descriptor refuses (its reader is gone) is dropped: the result is 0, or
// the errno of the write that failed.
int WriteMessage(int fd, std::string_view text);

}  // namespace packager::console
