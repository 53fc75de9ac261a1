#include "payload/shell_reading.h"

#include <gtest/gtest.h>

namespace packager {
namespace {

constexpr ShellPlace kWord = ShellPlace::kWord;
constexpr ShellPlace kQuoted = ShellPlace::kDoubleQuoted;

TEST(ShellReading, TheCharactersReadOtherwiseInEachPlace) {
  const struct {
    std::string text;
    ShellPlace place;
    std::vector<std::string> misread;
  } cases[] = {
      {"/qo/data/local/vorn.rpm", kWord, {}},
      {"/qo/data/local/vorn-2.3_x86+64,v=1:a@b%c#d!e^f}g]h", kWord, {}},
      {"/qo/数据/vorn", kWord, {}},
      {"/qo/my tools/vorn", kWord, {" "}},
      {"/qo/a\tb\nc\rd", kWord, {"\t", "\n", "\r"}},
      {"/qo/$HOME/vorn", kWord, {"$"}},
      {"/qo/`id`/vorn", kWord, {"`"}},
      {"/qo/a\\ b", kWord, {"\\", " "}},
      {"/qo/\"a\"/'b'", kWord, {"\"", "'"}},
      {"/qo/a;b&c|d<e>f(g)", kWord, {";", "&", "|", "<", ">", "(", ")"}},
      {"/qo/*.rpm", kWord, {"*"}},
      {"/qo/vorn?.rpm", kWord, {"?"}},
      {"/qo/[ab].rpm", kWord, {"["}},
      {"/qo/{a,b}", kWord, {"{"}},
      {"~/vorn", kWord, {"~"}},
      {"/qo/a=~/b", kWord, {"~"}},
      {"#/qo/vorn", kWord, {"#"}},
      {"/qo/$a/$b", kWord, {"$"}},
      // Between double quotes: spaces and the shell's operators are text.
      {"test -e /etc/x.bash && source /etc/x.bash", kQuoted, {}},
      {"a;b|c<d>e(f)*?[g]{h}'i'~#", kQuoted, {}},
      {"/qo/数据", kQuoted, {}},
      {"/root/$PROFILE", kQuoted, {"$"}},
      {"source `which x`", kQuoted, {"`"}},
      {"a\\b", kQuoted, {"\\"}},
      {"say \"hi\"", kQuoted, {"\""}},
      {"a\tb\nc", kQuoted, {"\t", "\n"}},
      {"a\x01" "b\x7f", kQuoted, {"\x01", "\x7f"}},
      {"bad \xff byte", kQuoted, {"\xff"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MisreadCharacters(c.text, c.place), c.misread) << c.text;
  }
}

TEST(ShellReading, TheFaultNamesEachCharacterOnceAndThePlace) {
  const struct {
    std::string text;
    ShellPlace place;
    std::string said;
  } cases[] = {
      {"/qo/sbin/vorn", kWord, ""},
      {"/qo/my tools/v w", kWord,
       "holds \" \" (a space), which the peers' shell would not read as written: it goes into their commands "
       "unquoted"},
      {"/qo/$x y`z`", kWord,
       "holds \"$\", \" \" (a space) and \"`\" (a backquote), which the peers' shell would not read as written: it "
       "goes into their commands unquoted"},
      {"", kWord, "is empty, which the peers' shell would read as no word at all: it goes into their commands unquoted"},
      {"", kQuoted, ""},
      {"a \"b\\\"", kQuoted,
       "holds \"\\\"\" (a double quote) and \"\\\\\" (a backslash), which the peers' shell would not read as written: "
       "it goes into their commands between double quotes"},
      {"a\tb", kQuoted,
       "holds \"\\t\" (a tab), which the peers' shell would not read as written: it goes into their commands between "
       "double quotes"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShellMisreading(c.text, c.place), c.said) << c.text;
  }
}

// The installer's own texts, each in the place its command puts it: the
// completion line, with its spaces and "&&", only between double quotes.
TEST(ShellReading, TheCompiledTextsAreReadAsWritten) {
  const std::vector<CompiledShellText> texts = CompiledShellTexts();
  ASSERT_EQ(texts.size(), 5u);
  for (const auto& text : texts) {
    EXPECT_EQ(ShellMisreading(text.text, text.place), "") << text.name;
  }
}

}  // namespace
}  // namespace packager
