/*
 * Wraps POSIX and std::filesystem calls so that failures come back as errors worded by
 * SystemError, except in WriteAll and IsExecutableFile, which answer with a bool. ReadWholeFile
 * and WriteAll loop, since one read or write may move fewer bytes than asked for and a signal may
 * interrupt it.
 */
#include "base/file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <system_error>

#include "base/text.h"

namespace packager {

Error SystemError(std::string_view op, std::string_view path, int errnum) {
  return Error(std::string(op) + " " + std::string(path) + ": " + AsReasonText(std::strerror(errnum)));
}

Result<std::string> ReadWholeFile(const std::string& path) {
  // On the heap: the threads that read files (a worker's look at the
  // processors, its sweeps of /proc) have small stacks.
  constexpr size_t kChunk = 65536;
  const std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(kChunk);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return SystemError("open", path, errno);
  std::string content;
  for (;;) {
    ssize_t got = ::read(fd, buffer.get(), kChunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      // close may overwrite errno, so the reason for the failed read is kept first.
      int saved = errno;
      ::close(fd);
      return SystemError("read", path, saved);
    }
    // Zero bytes mark the end of the file. The size is not asked for beforehand, so files in /proc
    // that report a size of 0 are read in full too.
    if (got == 0) break;
    content.append(buffer.get(), static_cast<size_t>(got));
  }
  ::close(fd);
  return content;
}

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Go on after the bytes already taken: when 10 of 25 are written, the next call gets the last
    // 15.
    text.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

std::string_view ParentOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

Status MakeDirs(const std::string& path, mode_t mode) {
  struct stat status;
  if (::stat(path.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) return {};
    return SystemError("mkdir", path, ENOTDIR);
  }
  // Make the parent first, then this directory.
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  size_t slash = trimmed.find_last_of('/');
  // The recursion ends at an existing directory, at a bare name or right under the root: "/a/b/"
  // first asks for "/a", whose only slash is at 0.
  if (slash != std::string::npos && slash > 0) {
    if (auto err = MakeDirs(trimmed.substr(0, slash), mode)) return err;
  }
  if (::mkdir(trimmed.c_str(), mode) != 0) {
    int saved = errno;
    // Someone else made it meanwhile, or it is a directory behind a link.
    if (::stat(trimmed.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return {};
    return SystemError("mkdir", path, saved);
  }
  return {};
}

Status RemoveAll(const std::string& path) {
  std::error_code code;
  std::filesystem::remove_all(path, code);
  if (code) return SystemError("unlinkat", path, code.value());
  return {};
}

bool IsExecutableFile(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  return ::access(path.c_str(), X_OK) == 0;
}

}  // namespace packager
