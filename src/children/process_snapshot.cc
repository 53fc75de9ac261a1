#include "children/process_snapshot.h"

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "base/file.h"

namespace packager {

std::optional<ProcessEntry> ReadProcessEntry(pid_t pid) {
  auto read = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
  if (!read.ok()) return std::nullopt;
  const std::string& stat = read.value();
  // The command name in parentheses may itself hold blanks and
  // parentheses; the fields after its last ')' are plain numbers:
  // state, parent, then 17 more up to the start time.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  char state = 0;
  int parent = 0;
  unsigned long long start_time = 0;
  if (std::sscanf(stat.c_str() + close + 1,
                  " %c %d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu", &state,
                  &parent, &start_time) != 3) {
    return std::nullopt;
  }
  return ProcessEntry{pid, parent, start_time, state == 'Z' || state == 'X'};
}

ProcessSnapshot ProcessSnapshot::Take() {
  std::vector<ProcessEntry> entries;
  if (DIR* proc = ::opendir("/proc")) {
    while (dirent* entry = ::readdir(proc)) {
      if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
      if (auto process = ReadProcessEntry(static_cast<pid_t>(std::atoi(entry->d_name)))) entries.push_back(*process);
    }
    ::closedir(proc);
  }
  return ProcessSnapshot(entries);
}

ProcessSnapshot::ProcessSnapshot(const std::vector<ProcessEntry>& entries) {
  for (const ProcessEntry& entry : entries) children_of_.emplace(entry.parent, entry);
}

std::vector<ProcessEntry> ProcessSnapshot::DescendantsOf(pid_t root) const {
  std::vector<ProcessEntry> found;
  std::set<pid_t> visited = {root};
  // Breadth first: `found` is the queue, and parents come before their
  // children.
  auto visit_children = [&](pid_t parent) {
    auto [first, last] = children_of_.equal_range(parent);
    for (auto it = first; it != last; ++it) {
      if (visited.insert(it->second.pid).second) found.push_back(it->second);
    }
  };
  visit_children(root);
  for (size_t next = 0; next < found.size(); ++next) visit_children(found[next].pid);
  return found;
}

}  // namespace packager
