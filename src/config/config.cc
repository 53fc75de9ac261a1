#include "config/config.h"

#include <yaml-cpp/yaml.h>

#include <map>
#include <set>

#include "base/format.h"
#include "config/language.h"

namespace packager {
namespace {

// yaml-cpp reports positions from zero; people count lines from one.
std::string At(const YAML::Node& node) {
  return "line " + std::to_string(node.Mark().line + 1);
}

std::string KindName(const YAML::Node& node) {
  switch (node.Type()) {
    case YAML::NodeType::Sequence:
      return "!!seq";
    case YAML::NodeType::Map:
      return "!!map";
    case YAML::NodeType::Scalar:
      return "!!str";
    default:
      return "!!null";
  }
}

Error WrongKind(const YAML::Node& node, std::string_view key, std::string_view wanted) {
  return Error(At(node) + ": cannot unmarshal " + KindName(node) + " into " +
               std::string(wanted) + " (key \"" + std::string(key) + "\")");
}

// yaml-cpp keeps the last of two equal keys without a word; the document is
// meant to be unambiguous, so a repeated key is an error anywhere in it.
Status CheckDuplicateKeys(const YAML::Node& node) {
  if (node.IsSequence()) {
    for (const auto& item : node) {
      if (auto err = CheckDuplicateKeys(item)) return err;
    }
  } else if (node.IsMap()) {
    std::map<std::string, YAML::Mark> seen;
    for (const auto& pair : node) {
      if (pair.first.IsScalar()) {
        auto [where, fresh] = seen.emplace(pair.first.Scalar(), pair.first.Mark());
        if (!fresh) {
          return Error(At(pair.first) + ": mapping key \"" + pair.first.Scalar() +
                       "\" already defined at line " + std::to_string(where->second.line + 1));
        }
      }
      if (auto err = CheckDuplicateKeys(pair.second)) return err;
    }
  }
  return {};
}

Status DecodeText(const YAML::Node& node, std::string_view key, std::string* out) {
  if (!node || node.IsNull()) return {};
  if (!node.IsScalar()) return WrongKind(node, key, "string");
  *out = node.Scalar();
  return {};
}

Status DecodeTextList(const YAML::Node& node, std::string_view key,
                      std::vector<std::string>* out) {
  if (!node || node.IsNull()) return {};
  if (!node.IsSequence()) return WrongKind(node, key, "[]string");
  for (const auto& item : node) {
    std::string text;
    if (auto err = DecodeText(item, key, &text)) return err;
    out->push_back(std::move(text));
  }
  return {};
}

Status DecodePathGuide(const YAML::Node& node, std::vector<PathGuideItem>* out) {
  constexpr std::string_view kKey = "etcPathGuide";
  if (!node || node.IsNull()) return {};
  if (!node.IsSequence()) return WrongKind(node, kKey, "[]PathGuideItem");
  for (const auto& entry : node) {
    PathGuideItem item;
    if (!entry.IsNull()) {
      if (!entry.IsMap()) return WrongKind(entry, kKey, "PathGuideItem");
      if (auto err = DecodeText(entry["source"], "source", &item.source)) return err;
      if (auto err = DecodeText(entry["target"], "target", &item.target)) return err;
      if (auto err = DecodeText(entry["type"], "type", &item.type)) return err;
    }
    out->push_back(std::move(item));
  }
  return {};
}

Status Decode(const YAML::Node& root, Config* config) {
  if (auto err = CheckDuplicateKeys(root)) return err;
  if (root.IsNull()) return {};
  if (!root.IsMap()) return WrongKind(root, "(document)", "Config");
  const struct {
    const char* key;
    std::string* field;
  } texts[] = {
      {"name", &config->name},
      {"distPath", &config->dist_path},
      {"installPath", &config->install_path},
      {"initCmd", &config->init_cmd},
      {"localInstallCmd", &config->local_install_cmd},
      {"internationalFlag", &config->international_flag},
      {"initDescription", &config->init_description},
      {"initDescriptionEn", &config->init_description_en},
      {"postDescription", &config->post_description},
      {"postDescriptionEn", &config->post_description_en},
  };
  for (const auto& text : texts) {
    if (auto err = DecodeText(root[text.key], text.key, text.field)) return err;
  }
  if (auto err = DecodeTextList(root["supportArch"], "supportArch", &config->support_arch)) {
    return err;
  }
  return DecodePathGuide(root["etcPathGuide"], &config->etc_path_guide);
}

}  // namespace

std::vector<std::string> UnreadConfigKeys(std::string_view document) {
  // The keys Decode reads.
  static const std::set<std::string, std::less<>> kRead = {
      "name", "distPath", "installPath", "initCmd", "localInstallCmd", "internationalFlag", "initDescription",
      "initDescriptionEn", "postDescription", "postDescriptionEn", "supportArch", "etcPathGuide"};
  std::vector<std::string> unread;
  try {
    const YAML::Node root = YAML::Load(std::string(document));
    if (!root.IsMap()) return unread;
    for (const auto& pair : root) {
      if (pair.first.IsScalar() && !kRead.contains(pair.first.Scalar())) unread.push_back(pair.first.Scalar());
    }
  } catch (const YAML::Exception&) {
    // A document that does not parse has no keys to tell.
  }
  return unread;
}

Result<std::shared_ptr<const Config>> LoadConfig(std::string_view document) {
  auto config = std::make_shared<Config>();
  Status status;
  try {
    status = Decode(YAML::Load(std::string(document)), config.get());
  } catch (const YAML::Exception& e) {
    status = Error(e.what());
  }
  if (status) return Errorf("failed to parse configuration file: %w", {*status});
  return std::shared_ptr<const Config>(std::move(config));
}

std::string Config::GetInitDescription() const {
  std::string text = CurrentLang() == kLangChinese ? init_description : init_description_en;
  static constexpr std::string_view kPlaceholder = "{{initCmd}}";
  const std::string commands = init_cmd + "/" + local_install_cmd;
  for (size_t at = text.find(kPlaceholder); at != std::string::npos;
       at = text.find(kPlaceholder, at + commands.size())) {
    text.replace(at, kPlaceholder.size(), commands);
  }
  return text;
}

const std::string& Config::GetPostDescription() const {
  return CurrentLang() == kLangChinese ? post_description : post_description_en;
}

const PathGuideItem* Config::PackageItem() const {
  for (const auto& item : etc_path_guide) {
    if (item.target.ends_with(".rpm")) return &item;
  }
  return nullptr;
}

bool IsKnownCopyType(std::string_view type) {
  return type == "file" || type == "files" || type == "dir" || type == "all";
}

}  // namespace packager
