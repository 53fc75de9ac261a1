#include "install/host_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/file.h"
#include "config/messages.h"

namespace packager {

HostLock::~HostLock() {
  if (fd_ >= 0) ::close(fd_);
}

Result<HostLock> HostLock::Take(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return MessageError("无法获取安装锁: %w", {SystemError("open", path, errno)});
  HostLock lock(fd);
  // A holder that ends between the refusal and the question leaves no one
  // to name: try again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (::fcntl(fd, F_SETLK, &whole) == 0) return lock;
    if (errno != EACCES && errno != EAGAIN) break;
    struct flock holder = {};
    holder.l_type = F_WRLCK;
    holder.l_whence = SEEK_SET;
    if (::fcntl(fd, F_GETLK, &holder) != 0) break;
    if (holder.l_type != F_UNLCK) return MessageError("本机已有安装进程在运行 (PID %d)，请等待其结束后再试", {holder.l_pid});
  }
  return MessageError("无法获取安装锁: %w", {SystemError("fcntl", path, errno)});
}

}  // namespace packager
