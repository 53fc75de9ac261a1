#include "payload/self_check.h"

#include <cerrno>
#include <sys/stat.h>

#include "base/file.h"
#include "config/messages.h"
#include "payload/payload_digest.h"

namespace packager {

Status CheckFileSize(const std::string& path, uint64_t recorded) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) {
    return MessageError("无法检查安装器文件: %w", {SystemError("stat", path, errno)});
  }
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
