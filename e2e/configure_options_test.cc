// A release engineer's build: the installer configured around another
// payload with the configure options alone, then run on a node.
#include <gtest/gtest.h>
#include <unistd.h>

#include "base/test_support.h"
#include "e2e/sim_cluster.h"

namespace packager::e2e {
namespace {

// CMake's error output with the message's folds and indents undone, each
// run of blanks one space.
std::string Unfolded(const std::string& err) {
  std::string message;
  for (char c : err) {
    const bool blank = c == ' ' || c == '\n';
    if (!blank || (!message.empty() && message.back() != ' ')) message += blank ? ' ' : c;
  }
  return message;
}

TEST(ConfigureOptions, InstallerAroundAnotherPayload) {
  const std::string source = PACKAGER_SOURCE_DIR;
  const std::string build = BinaryDir() + "/options-check";
  // Stamped with a build time of 2020-01-01 00:00:00 UTC, so the installer
  // reads as long outdated and names the configured download site.
  auto configured = RunProcess({"cmake", "-S", source, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Debug",
                                "-DPACKAGER_E2E=OFF", "-DPACKAGER_PAYLOAD_DIR=" + source + "/e2e/fixtures/small-payload",
                                "-DPACKAGER_CONFIG=" + source + "/e2e/fixtures/config-no-rpm-target.yaml",
                                // A placeholder package under a name that is no package's.
                                "-DPACKAGER_CHECK_PAYLOAD=OFF",
                                "-DPACKAGER_DOWNLOAD_HOST=mirror.corp.test", "-DPACKAGER_STAMP_BUILD_TIME=ON"});
  ASSERT_FALSE(configured.failure) << configured.err;
  auto built = RunProcess({"env", "SOURCE_DATE_EPOCH=1577836800", "cmake", "--build", build, "--target", "packager"});
  ASSERT_FALSE(built.failure) << built.err;

  SimCluster cluster(SharedClusterDir());
  ASSERT_OK(cluster.Reset({"node1"}));
  ASSERT_OK(cluster.Write("node1", "/qo/cfg/language_and_region.ini", "zh_CN\n"));
  auto run = cluster.Run("node1", {build + "/packager", "--help"}, "y\n");
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_NE(run.out.find("※  请前往下载最新版本：http://mirror.corp.test:6888/\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("继续运行...\n\nvorn - 安装工具\n\n"), std::string::npos) << run.out;

  // The carried tree and document are the other ones: the placeholder
  // package lands where that document's path guide says.
  ASSERT_OK(cluster.Write("node1", "/cfs/.members", "{}"));
  auto install = cluster.Run("node1", {build + "/packager", "--local-install", "--force"});
  EXPECT_EQ(cluster.Read("node1", "/qo/data/local/vorn.pkg"), "placeholder package\n") << install.out << install.err;
}

// A payload folder that holds a symbolic link to a folder is refused at
// configure time, naming the link: the installer would carry an empty
// folder in its place.
TEST(ConfigureOptions, PayloadWithALinkToAFolderIsRefused) {
  const std::string source = PACKAGER_SOURCE_DIR;
  testing::TempDir dir;
  const std::string payload = dir.path() + "/payload";
  auto copied = RunProcess({"cp", "-r", source + "/e2e/fixtures/small-payload", payload});
  ASSERT_FALSE(copied.failure) << copied.err;
  ASSERT_EQ(::symlink("../dist", (payload + "/etc/plugins").c_str()), 0);
  auto configured = RunProcess({"cmake", "-S", source, "-B", dir.path() + "/build", "-G", "Ninja",
                                "-DPACKAGER_E2E=OFF", "-DPACKAGER_PAYLOAD_DIR=" + payload});
  EXPECT_TRUE(configured.failure);
  EXPECT_NE(Unfolded(configured.err).find(payload + "/etc/plugins is a symbolic link to a folder"), std::string::npos)
      << configured.err;
}

// A build setting beyond what the type the installer reads it as holds is
// refused at configure time, naming the setting: the number would wrap in
// the generated accessor, or fail its compile.
TEST(ConfigureOptions, BuildSettingsBeyondTheirTypeAreRefused) {
  const std::string source = PACKAGER_SOURCE_DIR;
  testing::TempDir dir;
  const struct {
    std::string setting;
    std::string value;
  } cases[] = {
      {"PEERS_COPYING_AT_ONCE", "4294967296"},
      {"STALL_REPORT_SECONDS", "18446744073709551616"},
      {"CHILDREN_PER_PROCESSOR", "4294967296"},
      {"CHILD_SETTLE_SECONDS", "99999999999"},
  };
  for (const auto& c : cases) {
    const std::string build = dir.path() + "/" + c.setting;
    auto configured = RunProcess({"cmake", "-S", source, "-B", build, "-G", "Ninja", "-DPACKAGER_E2E=OFF",
                                  "-DPACKAGER_" + c.setting + "=" + c.value});
    EXPECT_TRUE(configured.failure) << c.setting;
    EXPECT_NE(Unfolded(configured.err).find("PACKAGER_" + c.setting + " must be at most 4294967295 (the installer reads a uint32_t), "
                           "not '" + c.value + "'"),
              std::string::npos)
        << configured.err;
  }
}

}  // namespace
}  // namespace packager::e2e
