// Small helpers shared by the unit tests: a scratch directory that removes
// itself, and file writing and reading in one call.
#pragma once

#include <sys/stat.h>

#include <string>

namespace packager::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& content, mode_t mode = 0644);
std::string ReadFile(const std::string& path);
// The permission bits of `path`, or -1 when it does not exist.
int ModeOf(const std::string& path);

}  // namespace packager::testing
