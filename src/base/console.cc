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

std::mutex output_lock;

FdSink fd_sink;
std::atomic<Sink*> sink{&fd_sink};
std::atomic<bool> out_closed{false};

}  // namespace

void WriteMessage(int fd, std::string_view text) {
  std::lock_guard<std::mutex> lock(output_lock);
  // A stream whose reader is gone loses the message; the run goes on.
  (void)WriteAll(fd, text);
}

void Out(std::string_view text) {
  if (!out_closed.load()) sink.load()->Write(1, text);
}

void CloseOut() { out_closed.store(true); }
void ReopenOut() { out_closed.store(false); }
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
