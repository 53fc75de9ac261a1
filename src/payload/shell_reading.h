// How a peer's shell reads a carried text that the installer writes into a
// remote command line. The path-guide targets, the plugin folder, the
// installed tool, the profile and the completion line reach every node
// inside a command run as root by its shell, either as a word of their own
// ("rm -rf " and the plugin folder) or between double quotes (the
// completion line's commands, as %q writes them). A text holding a space or
// "$" would there be split or expanded on every node, so the build's check
// refuses it, naming each character the shell would read otherwise.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace packager {

// Where a text stands in the command line.
enum class ShellPlace {
  // Unquoted, a word of its own: whitespace, the shell's operators, its
  // quotes and expansions, and its glob characters are all read otherwise.
  kWord,
  // Between double quotes, as %q writes it: "$" and the backquote expand
  // there, and %q escapes the backslash, the double quote and every
  // character other than the printable ones.
  kDoubleQuoted,
};

// The characters of `text` that the shell would not read as written in
// `place`, each once, in the order they first appear; none when it reads
// the text as written.
std::vector<std::string> MisreadCharacters(std::string_view text, ShellPlace place);

// A character as the faults name it: between double quotes as %q writes it,
// with its name where it has one ("\" \" (a space)").
std::string NamedCharacter(std::string_view character);

// What a fault says after naming the text: "holds \"$\", which the peers'
// shell would not read as written: it goes into their commands between
// double quotes"; empty when the shell reads the text as written there.
std::string ShellMisreading(std::string_view text, ShellPlace place);

// A text compiled into the installer (src/config/carried_tool.h) that
// reaches the peers' shell, and where.
struct CompiledShellText {
  std::string name;  // as the header spells it: "kPluginDir"
  std::string text;
  ShellPlace place;
};

// Every such text: the plugin folder, the installed tool and its version
// option, root's profile and the completion line.
std::vector<CompiledShellText> CompiledShellTexts();

}  // namespace packager
