// The installer as it travels: one static, stripped file that starts on a
// host without this machine's libraries, and that refuses, in one line and
// without writing anything, when the copy that reached the host is cut short
// or damaged.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "base/test_support.h"
#include "e2e/sim_cluster.h"
#include "startup/help_screens_for_tests.h"

namespace packager::e2e {
namespace {

struct Segment {
  uint64_t offset = 0;
  uint64_t file_size = 0;
};

ProcessOutcome Capture(const std::vector<std::string>& argv) {
  return RunProcess(argv, {.capture_stdout = true});
}

// The loadable segments of an ELF file, in file order.
std::vector<Segment> LoadSegments(const std::string& path) {
  std::istringstream lines(Capture({"readelf", "-lW", path}).out);
  std::vector<Segment> segments;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string type, offset, address, physical, file_size;
    if (!(fields >> type >> offset >> address >> physical >> file_size) || type != "LOAD") continue;
    segments.push_back({std::stoull(offset, nullptr, 16), std::stoull(file_size, nullptr, 16)});
  }
  return segments;
}

uint64_t SizeOf(const std::string& path) { return std::filesystem::file_size(path); }

class SelfCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_OK(cluster_.Reset({"node1", "node2"}));
    ASSERT_OK(cluster_.Write("node1", "/qo/cfg/language_and_region.ini", "zh_CN\n"));
    for (const auto& node : {"node1", "node2"}) {
      ASSERT_OK(cluster_.Write(node, "/qo/data/local/vorn/plugins/keep", "left alone\n"));
    }
  }
  // What an installation would have changed on either node, in one text.
  std::string Traces() {
    std::string traces;
    for (const auto& node : {"node1", "node2"}) {
      traces += cluster_.Shell(node, "find /qo/bin /qo/sbin /qo/data/local -mindepth 1; ls -A /root; "
                                     "rpm -q vorn >/dev/null && echo installed; true").out;
    }
    return traces;
  }
  const std::string kUntouched =
      "/qo/data/local/vorn\n/qo/data/local/vorn/plugins\n/qo/data/local/vorn/plugins/keep\n.ssh\n";
  SimCluster cluster_{SharedClusterDir()};
  testing::TempDir scratch_;
};

TEST_F(SelfCheck, StaticStrippedAndPayloadLast) {
  const std::string executable = PackagerPath();
  const std::string program_headers = Capture({"readelf", "-lW", executable}).out;
  EXPECT_EQ(program_headers.find("INTERP"), std::string::npos) << "no dynamic loader";
  EXPECT_EQ(program_headers.find("DYNAMIC"), std::string::npos);
  const std::string sections = Capture({"readelf", "-SW", executable}).out;
  EXPECT_EQ(sections.find(".symtab"), std::string::npos) << "stripped";
  EXPECT_NE(sections.find(".gnu_debuglink"), std::string::npos);
  EXPECT_NE(Capture({"readelf", "-SW", executable + ".debug"}).out.find(".debug_info"), std::string::npos);
  EXPECT_NE(Capture({"readelf", "-x", ".gnu_debuglink", executable}).out.find("packager.debug"),
            std::string::npos);

  // The payload is the last segment, and nothing but section headers follow.
  auto segments = LoadSegments(executable);
  ASSERT_GE(segments.size(), 2u);
  const Segment payload = segments.back();
  for (size_t i = 0; i + 1 < segments.size(); ++i) {
    EXPECT_LE(segments[i].offset + segments[i].file_size, payload.offset);
  }
  const uint64_t size = SizeOf(executable);
  EXPECT_GT(payload.file_size, SizeOf(BinaryDir() + "/sample-rpm/vorn.rpm"));
  EXPECT_LT(size - (payload.offset + payload.file_size), 4096u);
  EXPECT_LE(size - payload.file_size, 3'000'000u) << "what the installer adds to its payload";
}

TEST_F(SelfCheck, StartsWhereNoLibraryIs) {
  // node1 lacks this machine's C++ and YAML libraries: a dynamic build of
  // the installer could not start there.
  auto dynamic = cluster_.Run("node1", {BinaryDir() + "/unit_tests", "--gtest_list_tests"});
  EXPECT_TRUE(dynamic.failure);
  EXPECT_NE(dynamic.err.find("error while loading shared libraries"), std::string::npos) << dynamic.err;
  auto help = cluster_.Run("node1", {PackagerPath(), "--help"});
  EXPECT_EQ(help.exit_status, 0) << help.err;
  EXPECT_EQ(help.out, testing::kChineseHelpScreen);

  // A root that holds the installer and /proc and nothing else; without
  // the platform's language files it speaks English.
  const std::string root = scratch_.path();
  ASSERT_EQ(::mkdir((root + "/proc").c_str(), 0755), 0);
  std::filesystem::copy_file(PackagerPath(), root + "/packager");
  auto bare = Capture({"unshare", "-m", "--propagation", "private", "sh", "-c",
                       "mount -t proc proc \"$1/proc\" && exec chroot \"$1\" /packager --help", "sh", root});
  EXPECT_EQ(bare.exit_status, 0) << bare.err;
  EXPECT_EQ(bare.out, testing::kEnglishHelpScreen);
  EXPECT_EQ(bare.err, "");
}

TEST_F(SelfCheck, CopiesCutShortRefuseInOneLine) {
  const std::string whole = PackagerPath();
  const uint64_t size = SizeOf(whole);
  const Segment payload = LoadSegments(whole).back();
  const struct {
    const char* where;
    uint64_t length;
  } cuts[] = {
      {"inside the payload", payload.offset + payload.file_size / 2},
      {"near the payload's end", payload.offset + payload.file_size - 100},
      {"a few bytes short", size - 3},
  };
  std::string content = testing::ReadFile(whole);
  for (const auto& cut : cuts) {
    const std::string copy = scratch_ / "cut";
    testing::WriteFile(copy, content.substr(0, cut.length), 0755);
    const std::string expected = "安装器文件不完整（" + std::to_string(cut.length) + " 字节，应为 " +
                                 std::to_string(size) + " 字节），请重新复制完整的安装器\n";
    for (const char* command : {"--install", "--local-install", "--help", "--force"}) {
      auto run = cluster_.Run("node1", {copy, command});
      EXPECT_EQ(run.exit_status, 1) << cut.where << " " << command;
      EXPECT_EQ(run.out, "") << cut.where << " " << command;
      EXPECT_EQ(run.err, expected) << cut.where << " " << command;
    }
  }
  EXPECT_EQ(Traces(), kUntouched + kUntouched);
}

TEST_F(SelfCheck, DamagedPayloadIsNeverInstalled) {
  std::string content = testing::ReadFile(PackagerPath());
  const Segment payload = LoadSegments(PackagerPath()).back();
  content[payload.offset + payload.file_size / 2] ^= 0x20;
  const std::string copy = scratch_ / "damaged";
  testing::WriteFile(copy, content, 0755);

  auto help = cluster_.Run("node1", {copy, "--help"});
  EXPECT_EQ(help.exit_status, 0) << "only the installing commands read the whole payload";
  EXPECT_EQ(help.out, testing::kChineseHelpScreen);
  for (const char* command : {"--install", "--local-install"}) {
    auto run = cluster_.Run("node1", {copy, command});
    EXPECT_EQ(run.exit_status, 1) << command;
    EXPECT_EQ(run.out, "") << command;
    EXPECT_EQ(run.err, "安装器文件已损坏（安装包校验失败），请重新复制安装器\n") << command;
  }
  ASSERT_OK(cluster_.Write("node1", "/qo/cfg/language_and_region.ini", "en_US\n"));
  EXPECT_EQ(cluster_.Run("node1", {copy, "--install"}).err,
            "The installer file is damaged (payload check failed); copy the installer again\n");
  EXPECT_EQ(Traces(), kUntouched + kUntouched);
}

}  // namespace
}  // namespace packager::e2e
