#include "payload/payload_check.h"

#include "base/format.h"
#include "config/config.h"
#include "payload/carried_files.h"
#include "payload/rpm_header.h"

namespace packager {
namespace {

std::string FileOf(const PayloadUnderCheck& payload, std::string_view path) {
  auto found = payload.file_of.find(path);
  if (found != payload.file_of.end()) return found->second;
  return payload.payload_dir + "/" + std::string(path);
}

std::string EntryName(size_t index, const PathGuideItem& item) {
  return "etcPathGuide entry " + std::to_string(index + 1) + " (" + item.source + " -> " + item.target + ")";
}

void CheckPathGuide(const PayloadUnderCheck& payload, const Config& config, std::vector<std::string>* faults) {
  const std::string& file = payload.config_file;
  const auto& guide = config.etc_path_guide;
  for (size_t i = 0; i < guide.size(); ++i) {
    const PathGuideItem& item = guide[i];
    const std::string entry = file + ": " + EntryName(i, item);
    // Every target is copied with rsync, which makes a folder's first
    // ("mkdir -p" in its remote command), and the package's is installed.
    if (const std::string misread = ShellMisreading(item.target, ShellPlace::kWord); !misread.empty()) {
      faults->push_back(entry + ": the target " + misread);
    }
    if (!IsKnownCopyType(item.type)) {
      faults->push_back(entry + ": type \"" + item.type + "\" is none of file, files, dir, all");
      continue;
    }
    // The copy engine's own reads: a file for "file", a folder otherwise.
    if (item.type == "file") {
      auto read = payload.tree->ReadFile(item.source);
      if (!read.ok()) faults->push_back(entry + ": type file needs a file of the payload: " + read.error().message());
    } else {
      auto listed = payload.tree->ReadDir(item.source);
      if (!listed.ok()) {
        faults->push_back(entry + ": type " + item.type + " needs a folder of the payload: " + listed.error().message());
      }
    }
  }
  const PathGuideItem* package = config.PackageItem();
  if (!package) {
    std::string fault = file + ": etcPathGuide: no entry's target ends in \".rpm\", and the package step installs the first that does";
    const std::vector<std::string> unread = UnreadConfigKeys(payload.config_document);
    if (!unread.empty()) {
      fault += " (keys the installer does not read:";
      for (const auto& key : unread) fault += " " + key;
      fault += ")";
    }
    faults->push_back(fault);
    return;
  }
  const std::string entry = file + ": " + EntryName(static_cast<size_t>(package - guide.data()), *package);
  if (package->type != "file") {
    if (IsKnownCopyType(package->type)) {
      faults->push_back(entry + ": the package step installs this target, which type " + package->type +
                        " makes a folder; the package needs type file");
    }
    return;
  }
  auto bytes = payload.tree->ReadFile(package->source);
  if (!bytes.ok()) return;  // named above
  auto architecture = RpmArchitecture(bytes.value());
  const std::string package_file = FileOf(payload, package->source);
  if (!architecture.ok()) {
    faults->push_back(package_file + ": the package that " + EntryName(package - guide.data(), *package) +
                      " installs: " + architecture.error().message());
  } else if (architecture.value() != payload.architecture && architecture.value() != "noarch") {
    faults->push_back(package_file + ": the package is built for " + architecture.value() + ", this installer for " +
                      payload.architecture + " (a package for " + payload.architecture + " or noarch is needed)");
  }
}

}  // namespace

std::vector<std::string> PayloadFaults(const PayloadUnderCheck& payload) {
  std::vector<std::string> faults;
  auto config = LoadConfig(payload.config_document);
  if (!config.ok()) {
    faults.push_back(payload.config_file + ": " + config.error().message());
  } else {
    CheckPathGuide(payload, *config.value(), &faults);
  }
  const std::string guard_file = FileOf(payload, kGuardFile);
  auto guard = payload.tree->ReadFile(kGuardFile);
  if (!guard.ok()) {
    faults.push_back(guard_file + ": the guard file is missing: " + guard.error().message());
  } else if (!DecodeSensitiveVersions(guard.value())) {
    faults.push_back(guard_file +
                     ": the guard file does not decode: it must be JSON, an object whose \"secret_version\" maps "
                     "versions to text");
  }
  const std::string version_file = FileOf(payload, kVersionFile);
  if (!payload.tree->ReadFile(kVersionFile).ok()) {
    faults.push_back(version_file + ": the version file is missing");
  } else if (!BuildTimeOf(*payload.tree)) {
    faults.push_back(version_file + ": no build line \"build YYYY-MM-DD HH:MM:SS\" with a date and time that parse");
  }
  for (const CompiledShellText& text : payload.compiled_texts) {
    if (const std::string misread = ShellMisreading(text.text, text.place); !misread.empty()) {
      faults.push_back(std::string(kCompiledTextsFile) + ": " + text.name + " " + Quote(text.text) + " " + misread);
    }
  }
  return faults;
}

}  // namespace packager
