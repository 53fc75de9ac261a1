#include "payload/self_check.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file.h"
#include "config/messages.h"
#include "payload/payload_digest.h"

namespace packager {

// The file is opened, not stat'ed by name: under an emulator such as
// qemu-user, a stat of /proc/self/exe describes the emulator, while opening
// it opens the program.
Status CheckFileSize(const std::string& path, uint64_t recorded) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return MessageError("无法检查安装器文件: %w", {SystemError("open", path, errno)});
  struct stat status;
  const int rc = ::fstat(fd, &status);
  const int stat_errno = errno;
  ::close(fd);
  if (rc != 0) return MessageError("无法检查安装器文件: %w", {SystemError("stat", path, stat_errno)});
  const auto size = static_cast<uint64_t>(status.st_size);
  if (size == recorded) return {};
  return MessageError("安装器文件不完整（%d 字节，应为 %d 字节），请重新复制完整的安装器",
                      {static_cast<int64_t>(size), static_cast<int64_t>(recorded)});
}

Status CheckPayloadDigest(const PayloadTree& tree, uint64_t recorded) {
  if (PayloadDigestOf(tree) == recorded) return {};
  return MessageError("安装器文件已损坏（安装包校验失败），请重新复制安装器");
}

}  // namespace packager
