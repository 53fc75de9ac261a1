#include "install/host_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/file.h"
#include "config/messages.h"

namespace packager {

Error HostLockRefusal(pid_t holder) {
  if (holder > 0) return MessageError("本机已有安装进程在运行 (PID %d)，请等待其结束后再试", {holder});
  return MessageError("本机已有安装进程在运行，请等待其结束后再试");
}

HostLock::~HostLock() {
  if (fd_ >= 0) ::close(fd_);
}

Result<HostLock> HostLock::Take(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return MessageError("无法获取安装锁: %w", {SystemError("open", path, errno)});
  HostLock lock(fd);
  int error = 0;
  // A lock whose holder ended before it could be named is tried again.
  constexpr int kAttempts = 3;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (::fcntl(fd, F_SETLK, &whole) == 0) return lock;
    error = errno;
    if (error != EACCES && error != EAGAIN) break;
    struct flock holder = whole;
    if (::fcntl(fd, F_GETLK, &holder) != 0) {
      error = errno;
      break;
    }
    if (holder.l_type != F_UNLCK) return HostLockRefusal(holder.l_pid);
    // The holder ended between the refusal and the question: try again.
  }
  // Runs that kept ending as this one asked: one of them held it last.
  if (error == EACCES || error == EAGAIN) return HostLockRefusal(0);
  return MessageError("无法获取安装锁: %w", {SystemError("fcntl", path, error)});
}

}  // namespace packager
