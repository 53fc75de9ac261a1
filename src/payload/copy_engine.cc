#include "payload/copy_engine.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "base/file.h"
#include "config/carried_tool.h"
#include "config/messages.h"

namespace packager {
namespace {

bool Contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

CloseFile& TargetFileCloser() {
  static CloseFile close = ::close;
  return close;
}

// Payload entries carry no modes, so the rule is by name: the folders that
// hold programs, and the wrapper, which the operator runs as a command. The
// wrapper's target is compared whole, so only the carried tool's own place
// makes a copied file a command.
bool SelectedAsExecutable(const std::string& source, const std::string& target) {
  return Contains(source, "dist") || Contains(source, "environ") || Contains(source, "plugins") ||
         target == carried_tool::kWrapperTarget;
}

std::string CleanPath(const std::string& path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    std::string element = path.substr(start, slash - start);
    if (element == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(element);
      }
    } else if (!element.empty() && element != ".") {
      parts.push_back(element);
    }
    start = slash + 1;
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += "/";
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return CleanPath(name);
  return CleanPath(dir + "/" + name);
}

Status WritePayloadFiles(const Config& config, const PayloadTree& tree) {
  for (const auto& item : config.etc_path_guide) {
    if (item.type == "file") {
      if (auto err = CopyFileMode(item.source, item.target, tree)) {
        return MessageError("复制文件 %s -> %s 失败: %w", {item.source, item.target, *err});
      }
    } else if (item.type == "files") {
      if (auto err = CopyFilesMode(item.source, item.target, tree)) {
        return MessageError("复制所有文件 %s -> %s 失败: %w", {item.source, item.target, *err});
      }
    } else if (item.type == "dir" || item.type == "all") {
      auto err = item.type == "dir" ? CopyDirMode(item.source, item.target, tree)
                                    : CopyAllMode(item.source, item.target, tree);
      if (err) return MessageError("复制目录 %s -> %s 失败: %w", {item.source, item.target, *err});
    } else {
      return MessageError("未知的 type 值: %s", {item.type});
    }
  }
  return {};
}

Status CopyFileMode(const std::string& source, const std::string& target, const PayloadTree& tree) {
  return CopyPayloadFile(source, target, tree);
}

Status CopyAllMode(const std::string& source, const std::string& target, const PayloadTree& tree) {
  return CopyTree(source, target, tree);
}

Status CopyFilesMode(const std::string& source, const std::string& target, const PayloadTree& tree) {
  auto listing = tree.ReadDir(source);
  if (!listing.ok()) return MessageError("读取源目录失败: %w", {listing.error()});
  for (const auto& entry : listing.value()) {
    if (entry.is_dir) continue;
    if (auto err = CopyPayloadFile(JoinPath(source, entry.name), JoinPath(target, entry.name), tree)) {
      return MessageError("复制文件 %s 失败: %w", {entry.name, *err});
    }
  }
  return {};
}

Status CopyDirMode(const std::string& source, const std::string& target, const PayloadTree& tree) {
  auto listing = tree.ReadDir(source);
  if (!listing.ok()) return MessageError("读取源目录失败: %w", {listing.error()});
  if (auto err = MakeDirs(target)) return MessageError("创建目标目录失败: %w", {*err});
  for (const auto& entry : listing.value()) {
    if (!entry.is_dir) continue;
    if (auto err = CopyTree(JoinPath(source, entry.name), JoinPath(target, entry.name), tree)) {
      return MessageError("复制目录 %s 失败: %w", {entry.name, *err});
    }
  }
  return {};
}

Status CopyTree(const std::string& source, const std::string& target, const PayloadTree& tree) {
  auto listing = tree.ReadDir(source);
  if (!listing.ok()) return MessageError("读取源目录 %s 失败: %w", {source, listing.error()});
  if (auto err = MakeDirs(target)) return MessageError("创建目标目录 %s 失败: %w", {target, *err});
  for (const auto& entry : listing.value()) {
    const std::string from = JoinPath(source, entry.name);
    const std::string to = JoinPath(target, entry.name);
    auto err = entry.is_dir ? CopyTree(from, to, tree) : CopyPayloadFile(from, to, tree);
    if (err) return err;
  }
  return {};
}

Status CopyPayloadFile(const std::string& source, const std::string& target, const PayloadTree& tree) {
  if (Contains(source, ".gitkeep")) return {};
  auto content = tree.ReadFile(source);
  if (!content.ok()) return MessageError("源文件不存在: %w", {content.error()});
  if (auto err = MakeDirs(CleanPath(std::string(ParentOf(target))))) return MessageError("创建目录失败: %w", {*err});
  // Root installs the package from this file on every node, so nobody else
  // may change it: never writable by group or others, whatever the umask
  // (which may narrow the mode further), and a file left so by an earlier
  // run loses those bits before it is written.
  int fd = ::open(target.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return MessageError("创建目标文件失败: %w", {SystemError("open", target, errno)});
  Status status;
  struct stat written;
  if (::fstat(fd, &written) != 0) {
    status = MessageError("设置文件权限失败: %w", {SystemError("stat", target, errno)});
  } else if ((written.st_mode & 022) != 0 && ::fchmod(fd, written.st_mode & 07755) != 0) {
    status = MessageError("设置文件权限失败: %w", {SystemError("chmod", target, errno)});
  } else if (!WriteAll(fd, content.value())) {
    status = MessageError("写入文件内容失败: %w", {SystemError("write", target, errno)});
  } else if (SelectedAsExecutable(source, target) && ::chmod(target.c_str(), 0755) != 0) {
    status = MessageError("设置文件权限失败: %w", {SystemError("chmod", target, errno)});
  }
  // An error of an earlier write may be reported only by the close (NFS
  // and disk quotas, close(2) says): the file is not whole, and the copy
  // fails with that cause.
  if (TargetFileCloser()(fd) != 0 && !status) {
    status = MessageError("写入文件内容失败: %w", {SystemError("close", target, errno)});
  }
  return status;
}

}  // namespace packager
