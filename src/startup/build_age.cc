// The build-age check: the installer carries the time it was built; when
// that is more than ten whole days ago it warns that a newer installer may
// exist and asks whether to go on.
#include <cerrno>
#include <unistd.h>

#include "config/messages.h"
#include "base/text.h"
#include "startup/guards.h"

namespace packager {
namespace {

constexpr int64_t kMaxAgeDays = 10;

}  // namespace

void ReportInstallerError() { ComplainF("\n安装器异常，请联系原厂技术支持下载最新版本！\n"); }

int64_t AgeInDays(std::chrono::system_clock::time_point now, std::chrono::system_clock::time_point build) {
  const int64_t elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - build).count();
  constexpr int64_t kHour = 3'600'000'000'000;
  const double hours = static_cast<double>(elapsed / kHour) + static_cast<double>(elapsed % kHour) / 3.6e12;
  return static_cast<int64_t>(hours / 24.0);
}

GuardVerdict CheckBuildAge(const BuildAgeInputs& inputs) {
  const auto now = inputs.now();
  auto build = BuildTimeOf(*inputs.payload);
  if (!build) {
    ReportInstallerError();
    return GuardVerdict::kExitFailure;
  }
  const int64_t age = AgeInDays(now, *build);
  if (age <= kMaxAgeDays) return GuardVerdict::kGoOn;
  SayF(OutdatedWarningText(), {age});
  Say("是否仍要继续使用过期版本？(yes/y 继续，其他任意键退出): ");
  auto line = inputs.read_line();
  if (!line) {
    ReportInstallerError();
    return GuardVerdict::kExitFailure;
  }
  const std::string answer = TrimSpace(AsciiLower(*line));
  if (answer == "yes" || answer == "y") {
    SayLine("继续运行...\n");
    return GuardVerdict::kGoOn;
  }
  SayLine("程序已退出。\n");
  return GuardVerdict::kExitOk;
}

std::optional<std::string> ReadAnswerLine(int fd) {
  std::string line;
  char buffer[4096];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    std::string_view chunk(buffer, static_cast<size_t>(got));
    size_t end = chunk.find('\n');
    if (end != std::string_view::npos) {
      // What was read beyond the line is dropped with the buffer.
      line.append(chunk.substr(0, end + 1));
      return line;
    }
    line.append(chunk);
  }
}

void CheckVersionOutdated() {
  BuildAgeInputs inputs{&CarriedPayload(), [] { return std::chrono::system_clock::now(); }, [] { return ReadAnswerLine(); }};
  switch (CheckBuildAge(inputs)) {
    case GuardVerdict::kGoOn:
      return;
    case GuardVerdict::kExitOk:
      std::exit(0);
    case GuardVerdict::kExitFailure:
      std::exit(1);
  }
}

}  // namespace packager
