#include "config/language.h"

#include <sys/stat.h>

#include "base/file.h"
#include "base/text.h"
#include "config/build_settings.h"

namespace packager {

std::string& MutableCurrentLang() {
  // Never destroyed, as the catalogue (catalog.cc).
  static std::string& lang = *new std::string(kLangChinese);
  return lang;
}
const std::string& CurrentLang() { return MutableCurrentLang(); }
void SetCurrentLang(std::string_view lang) { MutableCurrentLang() = std::string(lang); }

void DetectLanguage(const std::string& flag_path, const std::string& version_path) {
  std::string path = flag_path;
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) path = version_path;
  auto content = ReadWholeFile(path);
  if (!content.ok()) {
    SetCurrentLang(kLangEnglish);
    return;
  }
  bool english = AsciiLower(content.value()).find("en") != std::string::npos;
  SetCurrentLang(english ? kLangEnglish : kLangChinese);
}

std::string DownloadSiteAddress() {
  return "http://" + std::string(build_settings::DownloadHost()) + ":6888/";
}

std::string OutdatedWarningText() {
  return "\n⚠ 警告：当前版本已超过 %d 天未更新！\n※  请前往下载最新版本：" + DownloadSiteAddress() +
         "\n";
}

std::string_view ToEn(std::string_view chinese) {
  if (CurrentLang() == kLangChinese) return chinese;
  const auto& catalog = MessageCatalog();
  auto found = catalog.find(std::string(chinese));
  if (found == catalog.end()) return chinese;
  return found->second;
}

}  // namespace packager
