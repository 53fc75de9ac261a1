// Small helpers shared by the unit tests: a scratch directory that removes
// itself, file writing and reading in one call, and a standard output that
// fails as under memory pressure.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "base/console.h"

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

// While it lives, a write to standard output throws std::bad_alloc, as
// formatting or writing a message does under memory pressure (or, with
// `throws` false, is taken in); standard error goes out to fd 2.
class FailingOut : public console::Capture {
 public:
  explicit FailingOut(bool throws = true) : throws_(throws) {}
  void Write(int fd, std::string_view text) override;

 private:
  const bool throws_;
};

}  // namespace packager::testing
