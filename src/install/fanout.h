// One piece of work on every selected node at the same time, under a live
// progress bar. Each node gets a worker thread of its own; each worker, as
// its last act, puts one token into a completion queue with a slot for every
// node, so no worker ever waits; a collector thread takes the tokens and
// redraws the bar. The caller waits for every worker, closes the queue, then
// waits for the collector, whose last act is a line feed.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "install/members.h"
#include "install/node_board.h"

namespace packager {

// What a worker reports about its node.
struct NodeToken {
  std::string address;
  bool ok = true;
};

// A first-in first-out queue of fixed capacity that can be closed.
class CompletionQueue {
 public:
  explicit CompletionQueue(size_t capacity) : capacity_(capacity) {}
  void Put(NodeToken token);
  // The next token; nullopt once the queue is closed and empty.
  std::optional<NodeToken> Take();
  void Close();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<NodeToken> tokens_;
  size_t capacity_;
  bool closed_ = false;
};

// A counting join: Add before starting, Done when ending, Wait for zero.
class WaitGroup {
 public:
  void Add(int count = 1);
  void Done();
  void Wait();

 private:
  std::mutex mutex_;
  std::condition_variable zero_;
  int count_ = 0;
};

// The work for one node; prints its own lines and says whether it succeeded.
using NodeWork = std::function<bool(const NodeInfo& node)>;
// Reports a node whose worker thread could not be started.
using StartFailure = std::function<void(const NodeInfo& node, const Error& error)>;

// Starts `body` on a detached thread with a small stack; an error when the
// thread cannot be started.
Status StartThread(std::function<void()> body);
using ThreadStarter = std::function<Status(std::function<void()>)>;

// Runs `work` for every node of `nodes` at once, under the progress bar that
// `board` draws, and returns every worker's token once the collector has
// ended. A node whose worker cannot be started is reported through
// `start_failure` and counted as failed; without a collector thread the
// caller collects.
std::vector<NodeToken> RunFanOut(const NodeList& nodes, const NodeWork& work, const StartFailure& start_failure,
                                 NodeBoard& board, const ThreadStarter& start_thread = StartThread);

}  // namespace packager
