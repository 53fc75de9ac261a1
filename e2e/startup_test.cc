// The installer as an operator starts it, on a node of the shared cluster
// whose language flag file and platform version are fixtures.
#include <gtest/gtest.h>

#include "base/test_support.h"
#include "startup/help_screens_for_tests.h"
#include "e2e/sim_cluster.h"

namespace packager::e2e {
namespace {

// Runs the installer, and the wrapper script around a fake tool, as processes on node1 and judges
// them from outside, by exit status, stdout and stderr. SetUp resets the node before each test,
// because the cluster directory is shared while gtest builds a fresh fixture per test. Tests first
// write the files a run will read, then start it through Packager or directly through the cluster.
class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_OK(cluster_.Reset({"node1"}));
  }
  // The executable goes in as argv[0], so a test can swap in another build and keep the same
  // arguments.
  ProcessOutcome Packager(const std::vector<std::string>& args, const std::string& executable = PackagerPath()) {
    std::vector<std::string> argv = {executable};
    argv.insert(argv.end(), args.begin(), args.end());
    return cluster_.Run("node1", argv);
  }
  SimCluster cluster_{SharedClusterDir()};
};

TEST_F(Startup, HelpScreenInTheFlagFilesLanguage) {
  ASSERT_OK(cluster_.Write("node1", "/qo/cfg/language_and_region.ini", "zh_CN\n"));
  auto chinese = Packager({"--help"});
  EXPECT_EQ(chinese.exit_status, 0);
  EXPECT_EQ(chinese.out, testing::kChineseHelpScreen);
  EXPECT_EQ(chinese.err, "");

  ASSERT_OK(cluster_.Write("node1", "/qo/cfg/language_and_region.ini", "en_US\n"));
  // The first element spells out its type because the loop deduces the list's element type from
  // it; the bare braces after it could not supply one. The empty braces are a run with no
  // arguments.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"-h"}, {}, {"--INSTALL"}, {"--force"}}) {
    auto english = Packager(args);
    EXPECT_EQ(english.exit_status, 0);
    EXPECT_EQ(english.out, testing::kEnglishHelpScreen);
  }
}

// Even --help fails here with nothing on stdout, so the document has to parse before any help is
// printed.
TEST_F(Startup, BrokenCarriedDocumentEndsStartUp) {
  const struct {
    const char* executable;
    const char* reason;
  } cases[] = {
      {"packager_duplicate_key", "\"name\" already defined"},
      {"packager_list_as_text", "cannot unmarshal !!seq into string"},
      {"packager_syntax_error", "yaml-cpp: error at line"},
  };
  for (const auto& c : cases) {
    auto outcome = Packager({"--help"}, BinaryDir() + "/" + c.executable);
    EXPECT_EQ(outcome.exit_status, 1) << c.executable;
    EXPECT_EQ(outcome.out, "");
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(outcome.err.rfind("Installer exception: failed to parse configuration file: ", 0), 0u)
        << outcome.err;
    EXPECT_NE(outcome.err.find(c.reason), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.back(), '\n');
  }

  // An unknown key, unlike the errors above, still lets start-up reach the help screen.
  auto tolerant = Packager({"--help"}, BinaryDir() + "/packager_unknown_key");
  EXPECT_EQ(tolerant.exit_status, 0) << tolerant.err;
  EXPECT_EQ(tolerant.out.rfind("vorn - ", 0), 0u);
}

// The wrapper that becomes /qo/sbin/vorn, run in front of a fake tool.
TEST_F(Startup, WrapperFiltersTheToolsNoise) {
  // The first argument picks what goes to stderr and the second is the exit status, 0 if absent.
  const std::string fake_tool =
      "#!/bin/sh\n"
      "echo \"out: $*\"\n"
      "case \"$1\" in\n"
      "  panic) printf 'panic at internal/cpu_linux.go:12\\nagain internal/cpu_linux.go:13\\n' >&2 ;;\n"
      "  late) printf 'first\\nthen internal/cpu_linux.go:12\\n' >&2 ;;\n"
      "  env) printf 'oplog/oplog.go:7 bad env\\nkeep me\\nx oplog/oplogXgo:9\\n' >&2 ;;\n"
      "esac\n"
      "exit \"${2:-0}\"\n";
  ASSERT_OK(cluster_.Write("node1", "/qo/bin/vorn", fake_tool));
  ASSERT_FALSE(cluster_.Shell("node1", "chmod 0755 /qo/bin/vorn").failure);
  ASSERT_OK(cluster_.Put("node1", std::string(PACKAGER_SOURCE_DIR) + "/payload/etc/vorn", "/qo/sbin/vorn"));
  ASSERT_FALSE(cluster_.Shell("node1", "chmod 0755 /qo/sbin/vorn").failure);

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {{"quiet"}, 0, "out: quiet\n", ""},
      {{"panic", "0"}, 0, "out: panic 0\n", "again internal/cpu_linux.go:13\n"},
      {{"late", "3"}, 3, "out: late 3\n", "first\nthen internal/cpu_linux.go:12\n"},
      {{"env", "1"}, 1, "out: env 1\n", "keep me\n"},
      {{"two words", "0"}, 0, "out: two words 0\n", ""},
  };
  // Taken before the runs so that files already there don't count; "|| true" covers grep's failure
  // status when nothing matches.
  const std::string temp_before = cluster_.Shell("node1", "ls -A /tmp | grep ^tmp\\\\. || true").out;
  for (const auto& c : cases) {
    std::vector<std::string> argv = {"/qo/sbin/vorn"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto outcome = cluster_.Run("node1", argv);
    EXPECT_EQ(outcome.exit_status, c.status) << c.args[0];
    EXPECT_EQ(outcome.out, c.out) << c.args[0];
    EXPECT_EQ(outcome.err, c.err) << c.args[0];
  }
  // Its temporary files are gone once it has ended.
  EXPECT_EQ(cluster_.Shell("node1", "ls -A /tmp | grep ^tmp\\\\. || true").out, temp_before);
}

}  // namespace
}  // namespace packager::e2e
