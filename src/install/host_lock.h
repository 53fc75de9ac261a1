// One installation per host at a time. Two runs on one host would take
// turns at rpm's own lock and fail one another's peers, and each would
// rewrite the package file that the other's rsync is sending. So an
// installing run first takes a lock on a file under /run, held until the
// process ends however it ends (the kernel releases it), and a second run
// is refused with the holder's process id, before it writes anything or
// starts any child.
//
// The lock is a POSIX record lock (fcntl), not flock: the kernel names its
// holder, so the refusal can say which process to wait for, and no child
// inherits it. A holder that the kernel cannot name to this process (one in
// another pid namespace, such as a container's) is refused without a
// process id.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/error.h"

namespace packager {

inline constexpr std::string_view kHostLockPath = "/run/packager.lock";

// The refusal while another run holds the lock, naming `holder` when it is
// a process id (above 0).
Error HostLockRefusal(pid_t holder);

class HostLock {
 public:
  // Takes the lock on `path` (created when missing), or fails: another
  // process holds it, or the file cannot be opened or locked.
  static Result<HostLock> Take(const std::string& path);

  HostLock(HostLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  HostLock(const HostLock&) = delete;
  HostLock& operator=(const HostLock&) = delete;
  HostLock& operator=(HostLock&&) = delete;
  // Releases the lock.
  ~HostLock();

 private:
  explicit HostLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace packager
