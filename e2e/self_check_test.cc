// The installer as it travels: one static, stripped file that starts on a
// host without this machine's libraries, and that refuses, in one line and
// without writing anything, when the copy that reached the host is cut short
// anywhere or damaged. Every case runs for each processor the installer is
// built for here; the aarch64 one runs under emulation.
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

class SelfCheck : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam().empty()) GTEST_SKIP() << "no aarch64 installer in this build";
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
  // The installer under test and the sample package built beside it.
  const std::string& Installer() { return GetParam(); }
  std::string SamplePackage() { return std::filesystem::path(GetParam()).parent_path() / "sample-rpm/vorn.rpm"; }
  SimCluster cluster_{SharedClusterDir()};
  testing::TempDir scratch_;
};

INSTANTIATE_TEST_SUITE_P(Installers, SelfCheck, ::testing::Values(PackagerPath(), Aarch64PackagerPath()),
                         [](const auto& info) { return info.index == 0 ? "native" : "aarch64"; });

TEST_P(SelfCheck, StaticStrippedAndPayloadLast) {
  const std::string executable = Installer();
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
  EXPECT_GT(payload.file_size, SizeOf(SamplePackage()));
  EXPECT_LT(size - (payload.offset + payload.file_size), 4096u);
  EXPECT_LE(size - payload.file_size, 3'000'000u) << "what the installer adds to its payload";
}

TEST_P(SelfCheck, StartsWhereNoLibraryIs) {
  // node1 lacks this machine's C++ and YAML libraries: a dynamic build of
  // the installer could not start there.
  auto dynamic = cluster_.Run("node1", {BinaryDir() + "/unit_tests", "--gtest_list_tests"});
  EXPECT_TRUE(dynamic.failure);
  EXPECT_NE(dynamic.err.find("error while loading shared libraries"), std::string::npos) << dynamic.err;
  auto help = cluster_.Run("node1", {Installer(), "--help"});
  EXPECT_EQ(help.exit_status, 0) << help.err;
  EXPECT_EQ(help.out, testing::kChineseHelpScreen);

  // A root that holds the installer and /proc and nothing else; without
  // the platform's language files it speaks English.
  const std::string root = scratch_.path();
  ASSERT_EQ(::mkdir((root + "/proc").c_str(), 0755), 0);
  std::filesystem::copy_file(Installer(), root + "/packager");
  auto bare = Capture({"unshare", "-m", "--propagation", "private", "sh", "-c",
                       "mount -t proc proc \"$1/proc\" && exec chroot \"$1\" /packager --help", "sh", root});
  EXPECT_EQ(bare.exit_status, 0) << bare.err;
  EXPECT_EQ(bare.out, testing::kEnglishHelpScreen);
  EXPECT_EQ(bare.err, "");
}

TEST_P(SelfCheck, CopiesCutShortRefuseInOneLine) {
  const std::string whole = Installer();
  const uint64_t size = SizeOf(whole);
  const auto segments = LoadSegments(whole);
  const Segment payload = segments.back();
  uint64_t program_end = 0;
  for (size_t i = 0; i + 1 < segments.size(); ++i) {
    program_end = std::max(program_end, segments[i].offset + segments[i].file_size);
  }
  // A copy cut inside the payload still has its program whole and says so
  // in the run's language; one cut inside the program says it before
  // anything else runs, in both languages.
  auto refusal = [&](uint64_t length) {
    const std::string zh = "安装器文件不完整（" + std::to_string(length) + " 字节，应为 " + std::to_string(size) +
                           " 字节），请重新复制完整的安装器";
    if (length >= program_end) return zh + "\n";
    return zh + " / The installer file is incomplete (" + std::to_string(length) + " bytes, " +
           std::to_string(size) + " expected); copy the whole installer again\n";
  };
  const char* commands[] = {"--install", "--local-install", "--help", "--force"};
  std::vector<uint64_t> cuts = {payload.offset + payload.file_size / 2, payload.offset + payload.file_size - 100,
                                size - 3, program_end - 1, program_end};
  // A hundred points spread over the file past its first 64 KiB.
  constexpr uint64_t kFirst = 64 * 1024;
  for (uint64_t i = 0; i < 100; ++i) cuts.push_back(kFirst + (size - kFirst) * i / 100);
  const std::string content = testing::ReadFile(whole);
  for (size_t i = 0; i < cuts.size(); ++i) {
    const std::string copy = scratch_ / "cut";
    testing::WriteFile(copy, content.substr(0, cuts[i]), 0755);
    // The first cuts meet every command; the spread meets one each in turn.
    for (size_t c = 0; c < std::size(commands); ++c) {
      if (i >= 5 && c != i % std::size(commands)) continue;
      auto run = cluster_.Run("node1", {copy, commands[c]});
      EXPECT_EQ(run.exit_status, 1) << cuts[i] << " " << commands[c];
      EXPECT_EQ(run.out, "") << cuts[i] << " " << commands[c];
      EXPECT_EQ(run.err, refusal(cuts[i])) << cuts[i] << " " << commands[c];
    }
  }
  EXPECT_EQ(Traces(), kUntouched + kUntouched);
}

TEST_P(SelfCheck, DamagedPayloadIsNeverInstalled) {
  std::string content = testing::ReadFile(Installer());
  const Segment payload = LoadSegments(Installer()).back();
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
