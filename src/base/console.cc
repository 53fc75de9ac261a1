#include "base/console.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/file.h"
#include "base/text.h"

namespace packager::console {
namespace {

std::atomic<OutFailureReport> out_failure_report{nullptr};
std::atomic<bool> out_failure_said{false};

class FdSink : public Sink {
 public:
  void Write(int fd, std::string_view text) override {
    const int failure = WriteMessage(fd, text);
    if (fd != 1 || failure == 0 || failure == EPIPE) return;
    // Outside the output lock: the report goes to standard error.
    OutFailureReport report = out_failure_report.load();
    // The flag is set only when a report is registered, so an earlier failure does not use up the
    // single report.
    if (report && !out_failure_said.exchange(true)) report(AsReasonText(std::strerror(failure)));
  }
};

// What a thread may still be in while the process exits (a stall report
// blocked in its write, detached) is never destroyed: the locks are
// trivially destructible, the rest is made once and kept.
std::mutex out_lock;
std::mutex err_lock;

// Null for the process's own descriptors.
std::atomic<Sink*> sink{nullptr};

Sink& CurrentSink() {
  static Sink& fd_sink = *new FdSink;
  Sink* current = sink.load();
  return current ? *current : fd_sink;
}

std::mutex out_stop_lock;

std::stop_token& CurrentOutStop() {
  static std::stop_token& stop = *new std::stop_token;
  return stop;
}

bool OutStopped() {
  std::lock_guard<std::mutex> lock(out_stop_lock);
  return CurrentOutStop().stop_requested();
}

}  // namespace

int WriteMessage(int fd, std::string_view text) {
  std::lock_guard<std::mutex> lock(fd == 2 ? err_lock : out_lock);
  // A stream that refuses loses the message; the run goes on.
  return WriteAll(fd, text) ? 0 : errno;
}

void ReportOutFailureWith(OutFailureReport report) { out_failure_report.store(report); }

void Out(std::string_view text) {
  if (!OutStopped()) CurrentSink().Write(1, text);
}

OutStop::OutStop(std::stop_token stop) : stop_(std::move(stop)) {
  std::lock_guard<std::mutex> lock(out_stop_lock);
  previous_ = std::exchange(CurrentOutStop(), stop_);
}

OutStop::~OutStop() {
  if (stop_.stop_requested()) return;
  std::lock_guard<std::mutex> lock(out_stop_lock);
  CurrentOutStop() = std::move(previous_);
}

void Err(std::string_view text) { CurrentSink().Write(2, text); }

// Captures nest: each keeps the sink it replaced and puts it back, so they must be destroyed in
// the reverse order of construction.
Capture::Capture() : previous_(sink.exchange(this)) {}
Capture::~Capture() { sink.store(previous_); }

void Capture::Write(int fd, std::string_view text) {
  std::lock_guard<std::mutex> lock(mutex_);
  (fd == 2 ? err_ : out_).append(text);
}

std::string Capture::out() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return out_;
}

std::string Capture::err() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return err_;
}

}  // namespace packager::console
