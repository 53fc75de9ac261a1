#include "install/fanout.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "base/file.h"
#include "base/clock.h"
#include "install/run_fault.h"

namespace packager {
namespace {

// Workers only wait on their child processes and need little stack: each
// reserves 256 KiB of address space instead of the default 8 MiB.
constexpr size_t kWorkerStackBytes = 256 * 1024;

void* ThreadMain(void* arg) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
  (*body)();
  return nullptr;
}

// The completion queue: a slot for every node, so Put never waits; Take
// waits for the next token, none once closed and empty.
class CompletionQueue {
 public:
  void Put(NodeToken token) {
    std::lock_guard<std::mutex> lock(mutex_);
    tokens_.push_back(std::move(token));
    changed_.notify_all();
  }
  std::optional<NodeToken> Take() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !tokens_.empty() || closed_; });
    if (tokens_.empty()) return std::nullopt;
    NodeToken token = std::move(tokens_.front());
    tokens_.pop_front();
    return token;
  }
  void Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<NodeToken> tokens_;
  bool closed_ = false;
};

// A counting join: Add before starting, Done when ending, Wait for zero.
class WaitGroup {
 public:
  void Add() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
  }
  void Done() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (--count_ == 0) zero_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    zero_.wait(lock, [&] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable zero_;
  int count_ = 0;
};

}  // namespace

Status StartThread(std::function<void()> body) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kWorkerStackBytes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  auto* owned = new std::function<void()>(std::move(body));
  pthread_t thread;
  int rc = pthread_create(&thread, &attributes, ThreadMain, owned);
  pthread_attr_destroy(&attributes);
  if (rc != 0) {
    delete owned;
    return SystemError("pthread_create", "worker", rc);
  }
  return {};
}

std::vector<NodeToken> RunFanOut(const NodeList& nodes, const NodeWork& work, const StartFailure& start_failure,
                                 Screen& screen, const std::function<void()>& request_stop,
                                 const ThreadStarter& start_thread) {
  const int64_t total = static_cast<int64_t>(nodes.size());
  CompletionQueue queue;
  WaitGroup workers;
  auto fault = [&](std::string_view thread) { EndRunOnFault(thread, request_stop); };
  for (const auto& [name, node] : nodes) {
    workers.Add();
    try {
      auto started = start_thread([&queue, &workers, &work, &fault, name = name, node = node] {
        bool ok = false;
        try {
          ok = work(name, node);
        } catch (...) {
          fault("worker");
        }
        try {
          queue.Put({name, ok});
        } catch (...) {
          fault("worker");
        }
        workers.Done();
      });
      if (started) {
        // The node fails like any other: its line, its token, its count.
        start_failure(name, node, *started);
        queue.Put({name, false});
        workers.Done();
      }
    } catch (...) {
      // No worker runs for this node: the thread was not started. The
      // stop ends the run; no further worker is started.
      workers.Done();
      fault("fan-out");
      break;
    }
  }

  std::vector<NodeToken> tokens;
  WaitGroup collector;
  collector.Add();
  auto collect = [&] {
    try {
      const auto start = MonotonicClock::now();
      int64_t finished = 0;
      while (auto token = queue.Take()) {
        tokens.push_back(std::move(*token));
        screen.DrawProgress(++finished, total, start);
      }
      screen.EndProgress();
    } catch (...) {
      fault("collector");
    }
    collector.Done();
  };
  bool collecting = false;
  try {
    collecting = !start_thread(collect);
  } catch (...) {
    // As a thread that cannot be started.
  }
  workers.Wait();
  queue.Close();
  // No thread for the collector: the caller collects once all have ended.
  if (!collecting) collect();
  collector.Wait();
  return tokens;
}

}  // namespace packager
