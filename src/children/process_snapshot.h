// What /proc shows of the machine's processes at one moment: each one's
// parent, its start time and whether it has ended. The stop's sweeps and the
// orphan pass of the child table read the processes below the installer
// from here.
//
// /proc is read one process at a time, so the listing is not atomic: a pid
// freed and taken by a new process while it is read can show up under a
// parent that started after it, even in a cycle of parents. The walk keeps
// a visited set, so it ends whatever the listing holds, and the start time
// tells a reused pid from the process that was listed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace packager {

struct ProcessEntry {
  pid_t pid = 0;
  pid_t parent = 0;
  // Clock ticks from boot to the process's start; a pid taken by a new
  // process has a later one.
  uint64_t start_time = 0;
  // A zombie: it has ended and waits for its parent to reap it.
  bool ended = false;
};

// One process as /proc shows it now; nullopt once it is gone.
std::optional<ProcessEntry> ReadProcessEntry(pid_t pid);

class ProcessSnapshot {
 public:
  // Every process of the machine, read from /proc now.
  static ProcessSnapshot Take();
  explicit ProcessSnapshot(const std::vector<ProcessEntry>& entries);

  // Every process below `root`: its children, theirs and so on, each once,
  // parents before their children.
  std::vector<ProcessEntry> DescendantsOf(pid_t root) const;

 private:
  std::multimap<pid_t, ProcessEntry> children_of_;
};

}  // namespace packager
