// The run's language and the catalogue that turns the installer's Chinese
// texts into English. Every user-visible text is written in Chinese where it
// is used and passed through ToEn before it is formatted; the language is
// chosen once at start-up from the platform's language flag file.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "base/scoped_override.h"

namespace packager {

inline constexpr std::string_view kLangChinese = "zh_CN";
inline constexpr std::string_view kLangEnglish = "en_US";
inline constexpr std::string_view kPlatformVersionFile = "/qo/version";

// The process-wide language code: "zh_CN" until start-up detects the language.
const std::string& CurrentLang();
// Sets the language code. Start-up calls it once, before any thread exists;
// tests call it through ScopedLanguage.
void SetCurrentLang(std::string_view lang);

// Chooses the language from the flag file at `flag_path`, falling back to
// `version_path` when the flag file cannot be found: English when the file
// mentions "en" in any case or cannot be read, Chinese otherwise.
void DetectLanguage(const std::string& flag_path,
                    const std::string& version_path = std::string(kPlatformVersionFile));

// The English text of `chinese` when the run is not in Chinese and the
// catalogue knows the text; otherwise `chinese` itself.
std::string_view ToEn(std::string_view chinese);

// Chinese text to English text, byte-exact keys. Built once, never changed.
const std::unordered_map<std::string, std::string>& MessageCatalog();

// The outdated-build warning, whose text names the download site.
std::string OutdatedWarningText();

// The download site named in the outdated-build warning.
std::string DownloadSiteAddress();

std::string& MutableCurrentLang();

// Sets the language for a scope and restores the previous one; for tests.
class ScopedLanguage : public ScopedOverride<std::string> {
 public:
  explicit ScopedLanguage(std::string_view lang) : ScopedOverride(MutableCurrentLang(), std::string(lang)) {}
};

}  // namespace packager
