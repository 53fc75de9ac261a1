// The build-age check: the installer carries the time it was built; when
// that is more than ten whole days ago it warns that a newer installer may
// exist and asks whether to go on.
#include <cerrno>
#include <ctime>
#include <unistd.h>

#include "config/messages.h"
#include "base/text.h"
#include "startup/guards.h"

namespace packager {
namespace {

constexpr int64_t kMaxAgeDays = 10;

// \s of the build-line expression: space, tab, line feed, form feed or
// carriage return (no vertical tab).
bool IsBuildLineSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The date and time of the leftmost match of
//   build\s+(\d{4}-\d{2}-\d{2}\s+\d{2}:\d{2}:\d{2})
// in `line`. Matched by hand in one pass: std::regex recurses once per
// character and overflows the stack on a long run of blanks. The blanks and
// the digits have nothing in common, so taking every blank is what the
// expression's backtracking would settle on too.
std::optional<std::string_view> FindBuildStamp(std::string_view line) {
  for (size_t at = line.find("build"); at != std::string_view::npos; at = line.find("build", at + 1)) {
    size_t i = at + 5;
    auto spaces = [&] {
      const size_t from = i;
      while (i < line.size() && IsBuildLineSpace(line[i])) ++i;
      return i > from;
    };
    auto digits = [&](size_t count) {
      for (size_t k = 0; k < count; ++k, ++i) {
        if (i >= line.size() || line[i] < '0' || line[i] > '9') return false;
      }
      return true;
    };
    auto literal = [&](char c) { return i < line.size() && line[i++] == c; };
    if (!spaces()) continue;
    const size_t start = i;
    if (digits(4) && literal('-') && digits(2) && literal('-') && digits(2) && spaces() && digits(2) &&
        literal(':') && digits(2) && literal(':') && digits(2)) {
      return line.substr(start, i - start);
    }
  }
  return std::nullopt;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysIn(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// "YYYY-MM-DD", one or more spaces, "HH:MM:SS", in this host's time zone.
std::optional<std::chrono::system_clock::time_point> ParseLocal(const std::string& text) {
  auto number = [&](size_t at, size_t digits) {
    int value = 0;
    for (size_t i = at; i < at + digits; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  if (text.size() < 19) return std::nullopt;
  size_t time_at = 10;
  while (time_at < text.size() && text[time_at] == ' ') ++time_at;
  if (time_at == 10 || text.size() - time_at != 8) return std::nullopt;
  int year = number(0, 4), month = number(5, 2), day = number(8, 2);
  int hour = number(time_at, 2), minute = number(time_at + 3, 2), second = number(time_at + 6, 2);
  if (month < 1 || month > 12 || day < 1 || day > DaysIn(year, month) || hour > 23 || minute > 59 ||
      second > 59) {
    return std::nullopt;
  }
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  fields.tm_isdst = -1;
  errno = 0;
  std::time_t seconds = std::mktime(&fields);
  if (seconds == -1 && errno != 0) return std::nullopt;
  return std::chrono::system_clock::from_time_t(seconds);
}


}  // namespace

void ReportInstallerError() { ComplainF("\n安装器异常，请联系原厂技术支持下载最新版本！\n"); }

std::optional<std::chrono::system_clock::time_point> BuildTimeOf(const PayloadTree& payload) {
  auto content = payload.ReadFile("etc/version");
  if (!content.ok()) return std::nullopt;
  std::string_view rest = content.value();
  for (;;) {
    size_t end = rest.find('\n');
    if (auto stamp = FindBuildStamp(rest.substr(0, end))) return ParseLocal(std::string(*stamp));
    if (end == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(end + 1);
  }
}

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
