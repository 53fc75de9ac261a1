#include "base/test_support.h"

#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>
#include <stdexcept>

#include "base/file.h"

namespace packager::testing {

TempDir::TempDir() {
  std::string pattern = "/tmp/packager-test-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() { (void)RemoveAll(path_); }

void WriteFile(const std::string& path, const std::string& content, mode_t mode) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  ::chmod(path.c_str(), mode);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

int ModeOf(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return -1;
  return static_cast<int>(status.st_mode & 07777);
}

void FailingOut::Write(int fd, std::string_view text) {
  if (fd == 1 && throws_) throw std::bad_alloc();
  if (fd == 2) console::WriteMessage(fd, text);
}

}  // namespace packager::testing
