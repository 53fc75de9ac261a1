#include "payload/carried_files.h"

#include <cerrno>
#include <ctime>

#include "base/json_field.h"

namespace packager {
namespace {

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

std::optional<std::chrono::system_clock::time_point> BuildTimeOf(const PayloadTree& payload) {
  auto content = payload.ReadFile(kVersionFile);
  if (!content.ok()) return std::nullopt;
  std::string_view rest = content.value();
  for (;;) {
    size_t end = rest.find('\n');
    if (auto stamp = FindBuildStamp(rest.substr(0, end))) return ParseLocal(std::string(*stamp));
    if (end == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(end + 1);
  }
}

std::optional<std::set<std::string>> DecodeSensitiveVersions(std::string_view text) {
  Json document = Json::parse(text, nullptr, false);
  if (document.is_discarded()) return std::nullopt;
  std::set<std::string> names;
  if (document.is_null()) return names;
  if (!document.is_object()) return std::nullopt;
  const Json* secret = JsonField(document, "secret_version");
  if (!secret || secret->is_null()) return names;
  if (!secret->is_object()) return std::nullopt;
  for (auto it = secret->begin(); it != secret->end(); ++it) {
    if (!it.value().is_string()) return std::nullopt;
    names.insert(it.key());
  }
  return names;
}

}  // namespace packager
