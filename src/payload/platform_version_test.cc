// The one decision this host's guard and every peer's check make: from a
// version file's text (or what a node read of its first line) and the guard
// file's sensitive versions.
#include "payload/platform_version.h"

#include <gtest/gtest.h>

#include "config/language.h"
#include "payload/carried_files.h"
#include "payload/payload_tree.h"

namespace packager {
namespace {

std::set<std::string> CarriedSensitiveVersions() {
  auto guard = CarriedPayload().ReadFile(kGuardFile);
  EXPECT_TRUE(guard.ok());
  return DecodeSensitiveVersions(guard.ok() ? guard.value() : "").value_or(std::set<std::string>{});
}

TEST(PlatformRestriction, ByEditionFromTheFirstLine) {
  ScopedLanguage zh("zh_CN");
  const auto sensitive = CarriedSensitiveVersions();
  struct Case {
    std::string text;
    std::optional<PlatformRefusal> want;
  } cases[] = {
      {"6.12.0\n", PlatformRefusal{"QVP", "6.12.0", "6.12.0"}},
      {" 6.12.0 \r\nmore\n", PlatformRefusal{"QVP", "6.12.0", "6.12.0"}},
      {"6.12.0", PlatformRefusal{"QVP", "6.12.0", "6.12.0"}},
      {"6.12.0_R1\n", PlatformRefusal{"QVP", "6.12.0_R1", "6.12.0"}},
      {"10.0.0\n", PlatformRefusal{"QVP", "10.0.0", "6.12.0"}},
      {"6.12.0a\n", PlatformRefusal{"QVP", "6.12.0a", "6.12.0"}},
      {"3.0.3_P\n", PlatformRefusal{"涉密QVP", "3.0.3_P", "3.0.3"}},
      {"3.0.3\n", PlatformRefusal{"涉密QVP", "3.0.3", "3.0.3"}},
      {"6.11.9\n", std::nullopt},
      {"6.11.0\n6.12.0\n", std::nullopt},
      {"6.12\n", std::nullopt},
      {"6.9.0\n", std::nullopt},
      {"3.0.2_B\n", std::nullopt},
      {"3.0.4\n", std::nullopt},  // not a sensitive version: below 6.12.0
      {"3.0.3_p\n", std::nullopt},  // the names are case-sensitive
      {"", std::nullopt},
      {"\n", std::nullopt},
      {" \t\r\n6.12.0\n", std::nullopt},  // only the first line counts
  };
  for (const auto& c : cases) {
    auto got = PlatformRestriction(c.text, sensitive);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
    if (!got) continue;
    EXPECT_EQ(got->label, c.want->label) << c.text;
    EXPECT_EQ(got->version, c.want->version) << c.text;
    EXPECT_EQ(got->limit, c.want->limit) << c.text;
  }
}

TEST(PlatformRestriction, TheSensitiveLabelFollowsTheLanguage) {
  const auto sensitive = CarriedSensitiveVersions();
  ScopedLanguage en("en_US");
  EXPECT_EQ(PlatformRestriction("3.0.3_B\n", sensitive)->label, "Sensitive QVP");
  EXPECT_EQ(PlatformRestriction("6.12.0\n", sensitive)->label, "QVP");
}

TEST(PlatformRestriction, WithoutSensitiveVersionsEveryVersionIsOrdinary) {
  EXPECT_FALSE(PlatformRestriction("3.0.3\n", {}));
  EXPECT_EQ(PlatformRestriction("6.12.1\n", {})->limit, "6.12.0");
  EXPECT_EQ(PlatformRestriction("6.11.1\n", {"6.11.1"})->limit, "3.0.3");
}

TEST(PlatformVersionOf, FirstLineTrimmed) {
  EXPECT_EQ(PlatformVersionOf(" 6.12.0\r\n7\n"), "6.12.0");
  EXPECT_EQ(PlatformVersionOf("6.11.0"), "6.11.0");
  EXPECT_EQ(PlatformVersionOf("\n6.11.0\n"), "");
}

}  // namespace
}  // namespace packager
