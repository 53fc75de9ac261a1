// One piece of work on every selected node at the same time, under a live
// progress bar. Each node gets a worker thread of its own; each worker, as
// its last act, puts one token into a completion queue with a slot for every
// node, so no worker ever waits; a collector thread takes the tokens and
// redraws the bar. The caller waits for every worker, closes the queue, then
// waits for the collector, whose last act is a line feed. An exception on
// any of these threads, the caller's included, requests the run's stop
// (install/run_fault.h), and the fan-out still waits for every thread it
// started: their frames point into the caller's.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "install/members.h"
#include "install/screen.h"

namespace packager {

// What a worker reports about its node, named as the member list names it
// (members without an address are told apart by their names).
struct NodeToken {
  std::string name;
  bool ok = true;
};

// The work for one node, given its member name and record; prints its own
// lines and says whether it succeeded.
using NodeWork = std::function<bool(const std::string& name, const NodeInfo& node)>;
// Reports a node whose worker thread could not be started.
using StartFailure = std::function<void(const std::string& name, const NodeInfo& node, const Error& error)>;

// Starts `body` on a detached thread with a small stack; an error when the
// thread cannot be started.
Status StartThread(std::function<void()> body);
using ThreadStarter = std::function<Status(std::function<void()>)>;

// Runs `work` for every node of `nodes` at once, under the progress bar that
// `screen` draws, and returns every worker's token once the collector has
// ended. A node whose worker cannot be started is reported through
// `start_failure` and counted as failed; without a collector thread the
// caller collects. An exception out of `work`, `start_failure` or the bar
// calls `request_stop` (the run's stop); the tokens then may miss nodes,
// and none of them is counted installed that did not say so.
std::vector<NodeToken> RunFanOut(const NodeList& nodes, const NodeWork& work, const StartFailure& start_failure,
                                 Screen& screen, const std::function<void()>& request_stop,
                                 const ThreadStarter& start_thread = StartThread);

}  // namespace packager
