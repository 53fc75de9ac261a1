#include "install/progress.h"

#include <gtest/gtest.h>

#include "config/language.h"

namespace packager {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

std::string Bar(int filled) {
  std::string bar;
  for (int i = 0; i < 50; ++i) bar += i < filled ? "█" : "░";
  return bar;
}

TEST(ProgressLine, BarCountAndPercentage) {
  ScopedLanguage zh("zh_CN");
  struct Case {
    int64_t finished, total;
    int filled;
    const char* percent;
  } cases[] = {
      {1, 3, 16, "33%"}, {2, 3, 33, "67%"}, {3, 3, 50, "100%"}, {1, 8, 6, "12%"},
      {3, 8, 18, "38%"}, {1, 60, 0, "2%"},  {0, 5, 0, "0%"}, {0, 0, 0, "0%"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgressLine(c.finished, c.total, seconds(7)),
              "\r[" + Bar(c.filled) + "] " + std::to_string(c.finished) + "/" + std::to_string(c.total) + " (" +
                  c.percent + ") | 耗时: 7s")
        << c.finished << "/" << c.total;
  }
  ScopedLanguage en("en_US");
  EXPECT_EQ(ProgressLine(1, 1, seconds(0)), "\r[" + Bar(50) + "] 1/1 (100%) | Time: 0s");
}

TEST(ElapsedText, RoundedToWholeSeconds) {
  struct Case {
    std::chrono::nanoseconds elapsed;
    const char* want;
  } cases[] = {
      {milliseconds(0), "0s"},         {milliseconds(400), "0s"},        {milliseconds(1500), "2s"},
      {milliseconds(499), "0s"},       {milliseconds(500), "1s"},        {seconds(7), "7s"},
      {seconds(60), "1m0s"},           {seconds(65), "1m5s"},            {seconds(3600), "1h0m0s"},
      {seconds(3725), "1h2m5s"},       {milliseconds(59'500), "1m0s"},
  };
  for (const auto& c : cases) EXPECT_EQ(ElapsedText(c.elapsed), c.want) << c.elapsed.count();
}

}  // namespace
}  // namespace packager
