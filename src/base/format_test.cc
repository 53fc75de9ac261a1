#include "base/format.h"

#include <gtest/gtest.h>

namespace packager {
namespace {

TEST(Format, VerbsOfTheMessages) {
  struct Case {
    std::string got;
    std::string want;
  };
  Error cause("disk full");
  const Case cases[] = {
      {Format("%s and %d", {"text", 42}), "text and 42"},
      {Format("100%%"), "100%"},
      {Format("%v", {cause}), "disk full"},
      {Format("%v|%s", {7, cause}), "7|disk full"},
      // %.0f rounds an exact half to the even neighbour.
      {Format("%.0f %.0f %.0f %.0f", {12.5, 37.5, 66.666, 100.0}), "12 38 67 100"},
      {Format("%q", {"a \"b\" \\ c\n\t"}), "\"a \\\"b\\\" \\\\ c\\n\\t\""},
      {Format("%q", {"中文"}), "\"中文\""},
      {Format("%q", {std::string_view("\x01\x7f", 2)}), "\"\\x01\\x7f\""},
      // %08.8s: cut to 8 characters, padded on the left with zeros.
      {Format("%08.8s", {"6"}), "00000006"},
      {Format("%08.8s", {"123456789"}), "12345678"},
      {Format("%08.8s", {""}), "00000000"},
      {Format("%08.8s", {"ab中"}), "00000ab中"},
      {Format("%08.8s", {"一二三四五六七八九"}), "一二三四五六七八"},
      {Format("%5d|%-4s|%3s", {42, "ab", "long"}), "   42|ab  |long"},
      {Format("%05d", {-42}), "-0042"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Format, MalformedMessagesStayVisible) {
  EXPECT_EQ(Format("%s and %d", {"only"}), "only and %!d(MISSING)");
  EXPECT_EQ(Format("plain", {3}), "plain%!(EXTRA int=3)");
  EXPECT_EQ(Format("%d", {"x"}), "%!d(string=x)");
  EXPECT_EQ(Format("ends with %"), "ends with %!(NOVERB)");
  EXPECT_EQ(Format("%99999999999999999999999d|", {7}), "%!(BADWIDTH)7|");
  EXPECT_EQ(Format("%.1000001s|", {"ab"}), "%!(BADPREC)ab|");
}

TEST(Errorf, WrapKeepsTheCause) {
  Error inner("open /x: no such file or directory");
  Error middle = Errorf("创建目录失败: %w", {inner});
  Error outer = Errorf("复制文件 %s -> %s 失败: %w", {"etc/vorn", "/qo/sbin/vorn", middle});
  EXPECT_EQ(outer.message(),
            "复制文件 etc/vorn -> /qo/sbin/vorn 失败: 创建目录失败: open /x: no such file or directory");
  ASSERT_NE(outer.cause(), nullptr);
  EXPECT_EQ(outer.cause()->message(), middle.message());
  ASSERT_NE(outer.cause()->cause(), nullptr);
  EXPECT_EQ(outer.cause()->cause()->message(), inner.message());
  // %v copies the text only.
  EXPECT_EQ(Errorf("x: %v", {inner}).cause(), nullptr);
}

}  // namespace
}  // namespace packager
