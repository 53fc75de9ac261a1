#include "payload/self_check.h"

#include <gtest/gtest.h>

#include "base/test_support.h"
#include "config/language.h"
#include "payload/payload_digest.h"

namespace packager {
namespace {

TEST(SelfCheck, FileSizeMustMatchTheSeal) {
  ScopedLanguage english("en_US");
  testing::TempDir dir;
  testing::WriteFile(dir / "installer", "0123456789");
  EXPECT_OK(CheckFileSize(dir / "installer", 10));
  auto short_copy = CheckFileSize(dir / "installer", 12);
  ASSERT_TRUE(short_copy);
  EXPECT_EQ(short_copy->message(),
            "The installer file is incomplete (10 bytes, 12 expected); copy the whole installer again");
  auto missing = CheckFileSize(dir / "gone", 10);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->message(),
            "Cannot check the installer file: open " + (dir / "gone") + ": no such file or directory");
}

TEST(SelfCheck, DigestSeesEveryByteAndWhereItBelongs) {
  const PayloadTree tree({{"etc", true, {}}, {"etc/a", false, "abc"}, {"etc/b", false, "def"}});
  const uint64_t recorded = PayloadDigestOf(tree);
  EXPECT_OK(CheckPayloadDigest(tree, recorded));
  const PayloadTree changes[] = {
      PayloadTree({{"etc", true, {}}, {"etc/a", false, "abc"}, {"etc/b", false, "deF"}}),
      PayloadTree({{"etc", true, {}}, {"etc/a", false, "abcd"}, {"etc/b", false, "ef"}}),
      PayloadTree({{"etc", true, {}}, {"etc/a", false, "abc"}, {"etc/c", false, "def"}}),
      PayloadTree({{"etc", true, {}}, {"etc/a", false, "abc"}}),
  };
  for (const auto& changed : changes) {
    auto err = CheckPayloadDigest(changed, recorded);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message(), "安装器文件已损坏（安装包校验失败），请重新复制安装器");
  }
}

}  // namespace
}  // namespace packager
