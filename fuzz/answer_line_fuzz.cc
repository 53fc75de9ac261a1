// Standard input at the outdated-build prompt: the reader of the one answer
// line and the verdict drawn from it.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/console.h"
#include "startup/guards.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int fd = ::memfd_create("answer", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size) ||
      ::lseek(fd, 0, SEEK_SET) != 0) {
    std::abort();
  }
  static const packager::PayloadTree old_build(
      {{"etc", true, {}}, {"etc/version", false, "1.0.0\nbuild 2020-01-01 00:00:00\n"}});
  packager::console::Capture quiet;
  packager::BuildAgeInputs inputs{&old_build, [] { return std::chrono::system_clock::now(); },
                                  [] { return packager::ReadAnswerLine(fd); }};
  (void)packager::CheckBuildAge(inputs);
  return 0;
}
