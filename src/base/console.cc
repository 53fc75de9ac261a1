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
    if (report && !out_failure_said.exchange(true)) report(AsReasonText(std::strerror(failure)));
  }
};

std::mutex out_lock;
std::mutex err_lock;

FdSink fd_sink;
std::atomic<Sink*> sink{&fd_sink};

std::mutex out_stop_lock;
std::stop_token out_stop;

bool OutStopped() {
  std::lock_guard<std::mutex> lock(out_stop_lock);
  return out_stop.stop_requested();
}

}  // namespace

int WriteMessage(int fd, std::string_view text) {
  std::lock_guard<std::mutex> lock(fd == 2 ? err_lock : out_lock);
  // A stream that refuses loses the message; the run goes on.
  return WriteAll(fd, text) ? 0 : errno;
}

void ReportOutFailureWith(OutFailureReport report) { out_failure_report.store(report); }

void Out(std::string_view text) {
  if (!OutStopped()) sink.load()->Write(1, text);
}

OutStop::OutStop(std::stop_token stop) : stop_(std::move(stop)) {
  std::lock_guard<std::mutex> lock(out_stop_lock);
  previous_ = std::exchange(out_stop, stop_);
}

OutStop::~OutStop() {
  if (stop_.stop_requested()) return;
  std::lock_guard<std::mutex> lock(out_stop_lock);
  out_stop = std::move(previous_);
}

void Err(std::string_view text) { sink.load()->Write(2, text); }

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
