#include "payload/payload_check.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/file.h"

namespace packager {
namespace {

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

const std::string& SamplePackage() {
  static const std::string package = [] {
    auto read = ReadWholeFile(std::string(PACKAGER_BINARY_DIR) + "/sample-rpm/vorn.rpm");
    return read.ok() ? read.value() : std::string();
  }();
  return package;
}

// The project's configuration and a payload that it can install with, as a
// case changes them.
struct Fixture {
  std::string document = ReadWholeFile(std::string(PACKAGER_SOURCE_DIR) + "/packager.yaml").value();
  std::map<std::string, std::string> files = {
      {"etc/version", "1.0.0\nbuild 2026-05-20 17:22:16\n"},
      {"etc/config.json", R"({"secret_version": {"3.0.3": "6.12.0"}})"},
      {"etc/vorn", "#!/bin/bash\n"},
      {"etc/vorn.rpm", SamplePackage()},
  };
  std::string architecture = "x86_64";
  std::vector<CompiledShellText> compiled_texts = CompiledShellTexts();
};

std::vector<std::string> FaultsOf(const Fixture& fixture) {
  std::vector<PayloadEntry> entries = {{"dist", true, {}}, {"etc", true, {}}};
  PayloadUnderCheck payload;
  for (const auto& [path, content] : fixture.files) {
    entries.push_back({path, false, content});
    payload.file_of.emplace(path, "/p/" + path);
  }
  const PayloadTree tree(std::move(entries));
  payload.config_file = "/c/packager.yaml";
  payload.config_document = fixture.document;
  payload.payload_dir = "/p";
  payload.tree = &tree;
  payload.architecture = fixture.architecture;
  payload.compiled_texts = fixture.compiled_texts;
  return PayloadFaults(payload);
}

TEST(PayloadCheck, EveryFaultOneLineNamingTheFileAndTheEntry) {
  ASSERT_FALSE(SamplePackage().empty());
  const std::string rpm_entry = "/c/packager.yaml: etcPathGuide entry 1 (etc/vorn.rpm -> /qo/data/local/vorn.rpm)";
  const std::string guard_fault =
      "/p/etc/config.json: the guard file does not decode: it must be JSON, an object whose \"secret_version\" maps "
      "versions to text";
  const struct {
    std::string name;
    std::function<void(Fixture&)> change;
    std::vector<std::string> faults;
  } cases[] = {
      {"whole", [](Fixture&) {}, {}},
      {"a package for another processor", [](Fixture& f) { f.architecture = "aarch64"; },
       {"/p/etc/vorn.rpm: the package is built for x86_64, this installer for aarch64 (a package for aarch64 or "
        "noarch is needed)"}},
      {"no package", [](Fixture& f) { f.files.erase("etc/vorn.rpm"); },
       {rpm_entry + ": type file needs a file of the payload: open etc/vorn.rpm: file does not exist"}},
      {"a package that is none", [](Fixture& f) { f.files["etc/vorn.rpm"] = "placeholder package\n"; },
       {"/p/etc/vorn.rpm: the package that etcPathGuide entry 1 (etc/vorn.rpm -> /qo/data/local/vorn.rpm) installs: "
        "not an RPM package (no RPM lead)"}},
      {"the path guide misspelt", [](Fixture& f) { f.document = Replaced(f.document, "etcPathGuide:", "etcPathGide:"); },
       {"/c/packager.yaml: etcPathGuide: no entry's target ends in \".rpm\", and the package step installs the first "
        "that does (keys the installer does not read: etcPathGide)"}},
      {"no target ends in .rpm",
       [](Fixture& f) { f.document = Replaced(f.document, "/qo/data/local/vorn.rpm", "/qo/data/local/vorn.pkg"); },
       {"/c/packager.yaml: etcPathGuide: no entry's target ends in \".rpm\", and the package step installs the first "
        "that does"}},
      {"types unknown and sources of the wrong kind",
       [](Fixture& f) {
         f.document = Replaced(f.document, "type: \"file\"", "type: \"fil\"");
         f.document = Replaced(f.document, "source: \"etc/vorn\"\n    target: \"/qo/sbin/vorn\"\n    type: \"file\"",
                               "source: \"etc/vorn\"\n    target: \"/qo/sbin/vorn\"\n    type: \"dir\"");
         f.document = Replaced(f.document, "initDescription:",
                               "  - source: \"etc\"\n    target: \"/qo/etc\"\n    type: \"file\"\ninitDescription:");
       },
       {rpm_entry + ": type \"fil\" is none of file, files, dir, all",
        "/c/packager.yaml: etcPathGuide entry 2 (etc/vorn -> /qo/sbin/vorn): type dir needs a folder of the payload: "
        "read etc/vorn: not a directory",
        "/c/packager.yaml: etcPathGuide entry 3 (etc -> /qo/etc): type file needs a file of the payload: read etc: is "
        "a directory"}},
      {"the package target made a folder",
       [](Fixture& f) {
         f.document = Replaced(f.document, "etcPathGuide:\n",
                               "etcPathGuide:\n  - source: \"dist\"\n    target: \"/qo/x.rpm\"\n    type: \"all\"\n");
       },
       {"/c/packager.yaml: etcPathGuide entry 1 (dist -> /qo/x.rpm): the package step installs this target, which "
        "type all makes a folder; the package needs type file"}},
      {"targets that the peers' shell would read otherwise",
       [](Fixture& f) {
         f.document = Replaced(f.document, "/qo/data/local/vorn.rpm", "/qo/data/$local/vorn.rpm");
         f.document = Replaced(f.document, "/qo/sbin/vorn", "/qo/my sbin/vorn");
       },
       {"/c/packager.yaml: etcPathGuide entry 1 (etc/vorn.rpm -> /qo/data/$local/vorn.rpm): the target holds \"$\", "
        "which the peers' shell would not read as written: it goes into their commands unquoted",
        "/c/packager.yaml: etcPathGuide entry 2 (etc/vorn -> /qo/my sbin/vorn): the target holds \" \" (a space), "
        "which the peers' shell would not read as written: it goes into their commands unquoted"}},
      {"a target that the shell would read otherwise, of an entry whose type is unknown",
       [](Fixture& f) {
         f.document = Replaced(f.document, "target: \"/qo/sbin/vorn\"\n    type: \"file\"",
                               "target: \"/qo/sbin/*\"\n    type: \"copy\"");
       },
       {"/c/packager.yaml: etcPathGuide entry 2 (etc/vorn -> /qo/sbin/*): the target holds \"*\", which the peers' "
        "shell would not read as written: it goes into their commands unquoted",
        "/c/packager.yaml: etcPathGuide entry 2 (etc/vorn -> /qo/sbin/*): type \"copy\" is none of file, files, dir, "
        "all"}},
      {"compiled texts that the peers' shell would read otherwise",
       [](Fixture& f) {
         f.compiled_texts = {{"kPluginDir", "/qo/plugins;reboot", ShellPlace::kWord},
                             {"kRootProfile", "/root/.profile", ShellPlace::kDoubleQuoted},
                             {"kCompletionLine", "source $HOME/x\tbash", ShellPlace::kDoubleQuoted}};
       },
       {"src/config/carried_tool.h: kPluginDir \"/qo/plugins;reboot\" holds \";\", which the peers' shell would not "
        "read as written: it goes into their commands unquoted",
        "src/config/carried_tool.h: kCompletionLine \"source $HOME/x\\tbash\" holds \"$\" and \"\\t\" (a tab), which "
        "the peers' shell would not read as written: it goes into their commands between double quotes"}},
      {"a guard file that is not JSON", [](Fixture& f) { f.files["etc/config.json"] = "{ \"secret_version\": "; },
       {guard_fault}},
      {"no guard file", [](Fixture& f) { f.files.erase("etc/config.json"); },
       {"/p/etc/config.json: the guard file is missing: open etc/config.json: file does not exist"}},
      {"no build line that parses", [](Fixture& f) { f.files["etc/version"] = "1.0.0\nbuild 2026-02-30 10:00:00\n"; },
       {"/p/etc/version: no build line \"build YYYY-MM-DD HH:MM:SS\" with a date and time that parse"}},
      {"no version file", [](Fixture& f) { f.files.erase("etc/version"); },
       {"/p/etc/version: the version file is missing"}},
      {"a document that does not parse, and a guard file that does not decode",
       [](Fixture& f) {
         f.document += "etcPathGuide: []\n";
         f.files["etc/config.json"] = "[";
       },
       {"/c/packager.yaml: failed to parse configuration file: line 24: mapping key \"etcPathGuide\" already defined "
        "at line 13",
        guard_fault}},
  };
  for (const auto& c : cases) {
    Fixture fixture;
    c.change(fixture);
    EXPECT_EQ(FaultsOf(fixture), c.faults) << c.name;
  }
}

}  // namespace
}  // namespace packager
