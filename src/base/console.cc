#include "base/console.h"

#include "base/file.h"

#include <cerrno>
#include <unistd.h>

#include <atomic>

namespace packager::console {
namespace {

class FdSink : public Sink {
 public:
  void Write(int fd, std::string_view text) override { WriteMessage(fd, text); }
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

void WriteMessage(int fd, std::string_view text) {
  std::lock_guard<std::mutex> lock(fd == 2 ? err_lock : out_lock);
  // A stream whose reader is gone loses the message; the run goes on.
  (void)WriteAll(fd, text);
}

void Out(std::string_view text) {
  if (!OutStopped()) sink.load()->Write(1, text);
}

void StopOutWith(std::stop_token stop) {
  std::lock_guard<std::mutex> lock(out_stop_lock);
  out_stop = std::move(stop);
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
