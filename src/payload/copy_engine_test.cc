#include "payload/copy_engine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/scoped_override.h"
#include "base/test_support.h"
#include "config/language.h"

namespace packager {
namespace {

using testing::ModeOf;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// A small tree shaped like a payload: files beside subdirectories, dot-files,
// and names that trip the executable rule.
const PayloadTree& FixtureTree() {
  static const PayloadTree tree({
      {"dist", true, {}},
      {"dist/.gitkeep", false, ""},
      {"etc", true, {}},
      {"etc/.gitkeep", false, ""},
      {"etc/config.json", false, "{}"},
      {"etc/vorn", false, "#!/bin/bash\n"},
      {"etc/tool", true, {}},
      {"etc/tool/run", false, "run"},
      {"etc/tool/deep", true, {}},
      {"etc/tool/deep/data", false, "data"},
      {"etc/plugins_list", false, "p"},
      {"etc/empty", true, {}},
  });
  return tree;
}

Config Guide(std::vector<PathGuideItem> items) {
  Config config;
  config.etc_path_guide = std::move(items);
  return config;
}

class CopyEngine : public ::testing::Test {
 protected:
  void SetUp() override { previous_mask_ = ::umask(022); }
  void TearDown() override { ::umask(previous_mask_); }
  Status Copy(std::vector<PathGuideItem> items) { return WritePayloadFiles(Guide(std::move(items)), FixtureTree()); }
  TempDir dir_;
  ScopedLanguage lang_{"zh_CN"};
  mode_t previous_mask_;
};

TEST_F(CopyEngine, ModesWriteWhatTheyName) {
  const std::string d = dir_.path();
  ASSERT_OK(Copy({
      {"etc/vorn", d + "/single/vorn", "file"},
      {"etc", d + "/files", "files"},
      {"etc", d + "/dir", "dir"},
      {".", d + "/all", "all"},
      {"dist", d + "/dist-all", "all"},
      {"etc/.gitkeep", d + "/keep/never", "file"},
  }));
  // file: the one file, parents made.
  EXPECT_EQ(ReadFile(d + "/single/vorn"), "#!/bin/bash\n");
  EXPECT_EQ(ModeOf(d + "/single/vorn"), 0644);
  // files: the files directly inside, no subdirectory, no .gitkeep.
  EXPECT_EQ(ReadFile(d + "/files/config.json"), "{}");
  EXPECT_EQ(ModeOf(d + "/files/tool"), -1);
  EXPECT_EQ(ModeOf(d + "/files/.gitkeep"), -1);
  // dir: the subdirectories whole, no file directly inside.
  EXPECT_EQ(ReadFile(d + "/dir/tool/deep/data"), "data");
  EXPECT_EQ(ModeOf(d + "/dir/empty"), 0755);
  EXPECT_EQ(ModeOf(d + "/dir/vorn"), -1);
  // all from ".": D/dist and D/etc with everything below.
  EXPECT_EQ(ModeOf(d + "/all/dist"), 0755);
  EXPECT_EQ(ReadFile(d + "/all/etc/tool/run"), "run");
  EXPECT_EQ(ModeOf(d + "/all/etc/.gitkeep"), -1);
  // all from dist: an empty directory.
  EXPECT_EQ(ModeOf(d + "/dist-all"), 0755);
  EXPECT_EQ(ModeOf(d + "/dist-all/.gitkeep"), -1);
  // .gitkeep as a file entry: nothing, not even the parent.
  EXPECT_EQ(ModeOf(d + "/keep"), -1);
}

TEST_F(CopyEngine, ExecutableRule) {
  const std::string d = dir_.path();
  ASSERT_OK(Copy({
      {"dist", d + "/from-dist", "all"},               // nothing but .gitkeep
      {"etc/plugins_list", d + "/plain/p", "file"},    // "plugins" inside a longer name
      {"etc/config.json", d + "/plain/c", "file"},
  }));
  EXPECT_EQ(ModeOf(d + "/plain/p"), 0755);
  EXPECT_EQ(ModeOf(d + "/plain/c"), 0644);

  // The wrapper's exact target is made executable; a doubled slash is
  // another spelling and is not. (The end-to-end tests write the real
  // /qo/sbin/vorn on a node.)
  EXPECT_TRUE(SelectedAsExecutable("etc/vorn", "/qo/sbin/vorn"));
  EXPECT_FALSE(SelectedAsExecutable("etc/vorn", "/qo/sbin//vorn"));
  EXPECT_FALSE(SelectedAsExecutable("etc/vorn", "/qo/sbin/vorn/"));
  EXPECT_TRUE(SelectedAsExecutable("etc/environment.sh", "/x"));
  EXPECT_TRUE(SelectedAsExecutable("distros/x", "/x"));
  WriteFile(d + "/existing", "old", 0600);
  ASSERT_OK(CopyPayloadFile("etc/tool/run", d + "/existing", FixtureTree()));
  EXPECT_EQ(ModeOf(d + "/existing"), 0600) << "an existing file keeps its mode";
  EXPECT_EQ(ReadFile(d + "/existing"), "run") << "and is rewritten whole";
}

// Whatever the umask, nothing written is writable by group or others; the
// umask still narrows the mode, and the executable rule's 0755 stands.
TEST_F(CopyEngine, NothingWrittenIsWritableByOthersUnderAnyUmask) {
  struct Case {
    mode_t umask;
    int file, folder;
  } cases[] = {{000, 0644, 0755}, {002, 0644, 0755}, {022, 0644, 0755}, {077, 0600, 0700}};
  for (const auto& c : cases) {
    TempDir scratch;
    ::umask(c.umask);
    WriteFile(scratch / "left-open", "old", 0666);
    ::chmod((scratch / "left-open").c_str(), 0666);
    ASSERT_OK(Copy({{"etc/config.json", scratch / "data/config.json", "file"},
                    {"etc/tool", scratch / "tool", "all"},
                    {"etc/config.json", scratch / "left-open", "file"},
                    {"etc/plugins_list", scratch / "program", "file"}}));
    ::umask(022);
    SCOPED_TRACE(c.umask);
    EXPECT_EQ(ModeOf(scratch / "data/config.json"), c.file);
    EXPECT_EQ(ModeOf(scratch / "data"), c.folder);
    EXPECT_EQ(ModeOf(scratch / "tool/deep"), c.folder);
    EXPECT_EQ(ModeOf(scratch / "tool/run"), c.file);
    EXPECT_EQ(ModeOf(scratch / "left-open"), 0644) << "an earlier run's open file loses the bits";
    EXPECT_EQ(ReadFile(scratch / "left-open"), "{}");
    EXPECT_EQ(ModeOf(scratch / "program"), 0755);
  }
}

TEST_F(CopyEngine, ErrorChainsNameEveryLayer) {
  // A folder whose name ends in the placeholder's letter, as a random
  // scratch name sometimes does.
  const std::string d = dir_ / "scratchD";
  ::mkdir(d.c_str(), 0755);
  ::mkdir((d + "/is-a-dir").c_str(), 0755);
  WriteFile(d + "/plain-file", "x");
  struct Case {
    std::vector<PathGuideItem> guide;
    std::string want;  // the message, with D for the scratch folder
  } cases[] = {
      {{{"etc", "D/x", "file"}}, "复制文件 etc -> D/x 失败: 源文件不存在: read etc: is a directory"},
      {{{"etc/nope", "D/x", "file"}},
       "复制文件 etc/nope -> D/x 失败: 源文件不存在: open etc/nope: file does not exist"},
      {{{"etc/vorn", "D/is-a-dir", "file"}},
       "复制文件 etc/vorn -> D/is-a-dir 失败: 创建目标文件失败: open D/is-a-dir: is a directory"},
      {{{"etc/vorn", "D/plain-file/sub/vorn", "file"}},
       "复制文件 etc/vorn -> D/plain-file/sub/vorn 失败: 创建目录失败: mkdir D/plain-file: not a directory"},
      {{{"etc/vorn", "D/x", "files"}},
       "复制所有文件 etc/vorn -> D/x 失败: 读取源目录失败: read etc/vorn: not a directory"},
      {{{"etc", "D/plain-file", "files"}},
       "复制所有文件 etc -> D/plain-file 失败: 复制文件 config.json 失败: 创建目录失败: mkdir D/plain-file: not a directory"},
      {{{"etc", "D/plain-file", "dir"}},
       "复制目录 etc -> D/plain-file 失败: 创建目标目录失败: mkdir D/plain-file: not a directory"},
      {{{"nope", "D/x", "all"}},
       "复制目录 nope -> D/x 失败: 读取源目录 nope 失败: open nope: file does not exist"},
      {{{"etc", "D/plain-file", "all"}},
       "复制目录 etc -> D/plain-file 失败: 创建目标目录 D/plain-file 失败: mkdir D/plain-file: not a directory"},
      // Inside "dir" one layer names the subdirectory; inside "all" none.
      {{{"etc", "D/blocked", "dir"}},
       "复制目录 etc -> D/blocked 失败: 复制目录 tool 失败: 创建目标目录 D/blocked/tool 失败: mkdir D/blocked/tool: not a directory"},
      {{{"etc", "D/blocked", "all"}},
       "复制目录 etc -> D/blocked 失败: 创建目标目录 D/blocked/tool 失败: mkdir D/blocked/tool: not a directory"},
  };
  ::mkdir((d + "/blocked").c_str(), 0755);
  WriteFile(d + "/blocked/tool", "in the way");
  auto replace_d = [&](std::string text) {
    // One pass, resuming after each replacement: the scratch folder's own
    // name may end in "D".
    for (size_t at = 0; (at = text.find("D/", at)) != std::string::npos; at += d.size()) {
      text.replace(at, 1, d);
    }
    return text;
  };
  for (auto& c : cases) {
    for (auto& item : c.guide) item.target = replace_d(item.target);
    auto err = Copy(c.guide);
    ASSERT_TRUE(err) << c.want;
    EXPECT_EQ(err->message(), replace_d(c.want));
  }
}

// A write error that the file system reports only at close (NFS, FUSE, a
// full disk) fails the copy with its cause.
TEST_F(CopyEngine, WriteErrorReportedAtCloseFailsTheCopy) {
  ScopedOverride<CloseFile> failing_close(TargetFileCloser(), [](int fd) {
    ::close(fd);
    errno = EIO;
    return -1;
  });
  auto err = Copy({{"etc/vorn", dir_ / "vorn", "file"}});
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message(),
            "复制文件 etc/vorn -> " + dir_ / "vorn" + " 失败: 写入文件内容失败: close " + dir_ / "vorn" +
                ": input/output error");
}

TEST_F(CopyEngine, UnknownTypeStopsTheWalk) {
  const std::string d = dir_.path();
  for (const char* type : {"File", "", "copy"}) {
    TempDir scratch;
    auto err = Copy({{"etc/config.json", scratch / "first", "file"},
                     {"etc/vorn", scratch / "second", type},
                     {"etc/vorn", scratch / "third", "file"}});
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message(), std::string("未知的 type 值: ") + type);
    EXPECT_EQ(err->cause(), nullptr);
    EXPECT_EQ(ReadFile(scratch / "first"), "{}");
    EXPECT_EQ(ModeOf(scratch / "third"), -1);
  }
  EXPECT_FALSE(Copy({}));
}

TEST_F(CopyEngine, NeverDeletes) {
  const std::string d = dir_.path();
  ::mkdir((d + "/etc-copy").c_str(), 0755);
  WriteFile(d + "/etc-copy/stranger", "mine");
  ASSERT_OK(Copy({{"etc", d + "/etc-copy", "all"}}));
  EXPECT_EQ(ReadFile(d + "/etc-copy/stranger"), "mine");
  EXPECT_EQ(ReadFile(d + "/etc-copy/tool/deep/data"), "data");
}

TEST_F(CopyEngine, EnglishMessagesButOne) {
  ScopedLanguage en("en_US");
  const std::string d = dir_.path();
  WriteFile(d + "/plain-file", "x");
  auto err = Copy({{"etc", d + "/plain-file", "all"}});
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message(), "Failed to copy directory etc -> " + d + "/plain-file: 创建目标目录 " + d +
                                "/plain-file 失败: mkdir " + d + "/plain-file: not a directory");
  err = Copy({{"etc", d + "/x", "tar"}});
  EXPECT_EQ(err->message(), "Unknown type value: tar");
}

TEST(PathJoin, CleansLexically) {
  EXPECT_EQ(JoinPath("/a//b/", "c"), "/a/b/c");
  EXPECT_EQ(JoinPath(".", "etc"), "etc");
  EXPECT_EQ(JoinPath("", "etc"), "etc");
  EXPECT_EQ(JoinPath("/a/b/..", "c"), "/a/c");
  EXPECT_EQ(CleanPath("/../x"), "/x");
  EXPECT_EQ(CleanPath("a/../.."), "..");
}

}  // namespace
}  // namespace packager
