// Small helpers shared by the unit tests: a scratch directory that removes
// itself, and file writing and reading in one call.
#pragma once

#include <sys/stat.h>

#include <string>

// Asserts that a Status holds no error, showing the error when it does.
#define ASSERT_OK(expression)                                  \
  do {                                                         \
    auto status_ = (expression);                               \
    ASSERT_FALSE(status_) << status_->message();               \
  } while (0)
#define EXPECT_OK(expression)                                  \
  do {                                                         \
    auto status_ = (expression);                               \
    EXPECT_FALSE(status_) << status_->message();               \
  } while (0)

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
