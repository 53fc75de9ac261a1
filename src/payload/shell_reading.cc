#include "payload/shell_reading.h"

#include <algorithm>

#include "base/format.h"
#include "base/utf8.h"
#include "config/carried_tool.h"

namespace packager {
namespace {

bool IsWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Unquoted, each of these is an operator, a quote, an expansion or a glob
// anywhere in a word (bash expands "~" after "=" and ":" too); "}" and "]"
// only close what "{" and "[" open.
constexpr std::string_view kSpecialInAWord = "|&;<>()$`\\\"'*?[{~";

bool MisreadInAWord(std::string_view character, size_t pos) {
  if (character.size() != 1) return false;
  const char c = character[0];
  if (IsWhitespace(c) || kSpecialInAWord.find(c) != std::string_view::npos) return true;
  // A comment, from the start of a word on.
  return c == '#' && pos == 0;
}

bool MisreadBetweenDoubleQuotes(std::string_view character) {
  if (character == "$" || character == "`") return true;
  return Quote(character) != "\"" + std::string(character) + "\"";
}

}  // namespace

std::vector<std::string> MisreadCharacters(std::string_view text, ShellPlace place) {
  std::vector<std::string> misread;
  for (size_t pos = 0; pos < text.size();) {
    const size_t length = Utf8CharLength(text, pos);
    const std::string_view character = text.substr(pos, length);
    const bool read_otherwise =
        place == ShellPlace::kWord ? MisreadInAWord(character, pos) : MisreadBetweenDoubleQuotes(character);
    if (read_otherwise && std::find(misread.begin(), misread.end(), character) == misread.end()) {
      misread.emplace_back(character);
    }
    pos += length;
  }
  return misread;
}

std::string NamedCharacter(std::string_view character) {
  static constexpr struct {
    std::string_view character;
    std::string_view name;
  } kNames[] = {{" ", "a space"},       {"\t", "a tab"},        {"\n", "a line break"},
                {"`", "a backquote"},   {"\\", "a backslash"},  {"\"", "a double quote"},
                {"'", "a single quote"}};
  std::string named = Quote(character);
  for (const auto& [c, name] : kNames) {
    if (c == character) named += " (" + std::string(name) + ")";
  }
  return named;
}

std::string ShellMisreading(std::string_view text, ShellPlace place) {
  const std::string where = place == ShellPlace::kWord ? "it goes into their commands unquoted"
                                                       : "it goes into their commands between double quotes";
  if (text.empty() && place == ShellPlace::kWord) {
    return "is empty, which the peers' shell would read as no word at all: " + where;
  }
  const std::vector<std::string> misread = MisreadCharacters(text, place);
  if (misread.empty()) return {};
  std::string holds = "holds ";
  for (size_t i = 0; i < misread.size(); ++i) {
    if (i > 0) holds += i + 1 == misread.size() ? " and " : ", ";
    holds += NamedCharacter(misread[i]);
  }
  return holds + ", which the peers' shell would not read as written: " + where;
}

std::vector<CompiledShellText> CompiledShellTexts() {
  namespace tool = carried_tool;
  // The plugin cleanup's "rm -rf", the version check's command line, and
  // the completion line's grep and printf.
  return {
      {"kPluginDir", std::string(tool::kPluginDir), ShellPlace::kWord},
      {"kInstalledTool", std::string(tool::kInstalledTool), ShellPlace::kWord},
      {"kVersionOption", std::string(tool::kVersionOption), ShellPlace::kWord},
      {"kRootProfile", std::string(tool::kRootProfile), ShellPlace::kDoubleQuoted},
      {"kCompletionLine", std::string(tool::kCompletionLine), ShellPlace::kDoubleQuoted},
  };
}

}  // namespace packager
