#include "install/fanout.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "base/file.h"
#include "base/clock.h"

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
// waits for the next token.
class CompletionQueue {
 public:
  void Put(NodeToken token) {
    std::lock_guard<std::mutex> lock(mutex_);
    tokens_.push_back(std::move(token));
    changed_.notify_all();
  }
  NodeToken Take() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !tokens_.empty(); });
    NodeToken token = std::move(tokens_.front());
    tokens_.pop_front();
    return token;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<NodeToken> tokens_;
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
                                 NodeBoard& board, const ThreadStarter& start_thread) {
  CompletionQueue queue;
  for (const auto& [name, node] : nodes) {
    auto started = start_thread([&queue, &work, node = node] {
      bool ok = work(node);
      queue.Put({node.ip, ok});
    });
    if (started) {
      // The node fails like any other: its line, its token, its count.
      start_failure(node, *started);
      queue.Put({node.ip, false});
    }
  }
  // A token a node: once the last is taken, no worker touches the queue
  // again.
  const int64_t total = static_cast<int64_t>(nodes.size());
  const auto start = MonotonicClock::now();
  std::vector<NodeToken> tokens;
  while (static_cast<int64_t>(tokens.size()) < total) {
    tokens.push_back(queue.Take());
    board.DrawProgress(static_cast<int64_t>(tokens.size()), total, start);
  }
  board.EndProgress();
  return tokens;
}

}  // namespace packager
