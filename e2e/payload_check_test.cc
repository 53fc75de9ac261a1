// A release engineer's build around a payload or a configuration that the
// installer cannot install with, or whose path guide names a target that
// the peers' shell would read otherwise: the build stops, naming every
// fault in a line of its own, before any installer is made; with the check off the
// same installer builds, for tests of what it then does. Both processors:
// the aarch64 build refuses a package built for x86_64.
#include <gtest/gtest.h>

#include <functional>

#include "base/file.h"
#include "base/test_support.h"
#include "e2e/sim_cluster.h"

namespace packager::e2e {
namespace {

const std::string kSource = PACKAGER_SOURCE_DIR;

// A folder holding dist/ and etc/ as the project's payload has them, with
// the sample package this build made.
void LayPayload(const std::string& dir) {
  auto copied = RunProcess({"cp", "-r", kSource + "/payload", dir});
  ASSERT_FALSE(copied.failure) << copied.err;
  copied = RunProcess({"cp", BinaryDir() + "/sample-rpm/vorn.rpm", dir + "/etc/vorn.rpm"});
  ASSERT_FALSE(copied.failure) << copied.err;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

struct Build {
  ProcessOutcome outcome;
  // The build's output with CMake's and ninja's line breaks as they are.
  std::string text() const { return outcome.out + outcome.err; }
};

// Configures `build` around `payload` and `config` with `flags`, then
// builds `target`.
Build Configured(const std::string& build, const std::string& payload, const std::string& config,
                 const std::vector<std::string>& flags, const std::string& target) {
  std::vector<std::string> configure = {"cmake", "-S", kSource, "-B", build, "-G", "Ninja",
                                        "-DCMAKE_BUILD_TYPE=Debug", "-DPACKAGER_E2E=OFF",
                                        "-DPACKAGER_PAYLOAD_DIR=" + payload, "-DPACKAGER_CONFIG=" + config};
  configure.insert(configure.end(), flags.begin(), flags.end());
  Build result{RunProcess(configure, {.capture_stdout = true})};
  if (result.outcome.failure) return result;
  return {RunProcess({"cmake", "--build", build, "--target", target}, {.capture_stdout = true})};
}

TEST(PayloadCheck, BrokenPayloadsAreRefusedAtBuildAndBuildWithTheCheckOff) {
  testing::TempDir dir;
  const std::string build = BinaryDir() + "/payload-check-build";
  const std::string project_config = kSource + "/packager.yaml";
  const std::string document = testing::ReadFile(project_config);
  // A package built for the other processor.
  const std::string aarch64_rpm = dir / "aarch64/vorn.rpm";
  auto made = RunProcess({kSource + "/sample-tool/build-rpm.sh", aarch64_rpm, BinaryDir() + "/make_tool_data",
                          kSource + "/sample-tool", dir / "aarch64/work", "aarch64", "1000"});
  ASSERT_FALSE(made.failure) << made.err;

  struct Case {
    std::string name;
    // Changes the payload folder; returns the configuration to build with.
    std::function<std::string(const std::string& payload)> lay;
    std::vector<std::string> flags;
    std::string fault;  // with P for the payload folder and C for the configuration
  };
  const Case cases[] = {
      {"a payload without the package the path guide names",
       [&](const std::string& p) {
         ::unlink((p + "/etc/vorn.rpm").c_str());
         return project_config;
       },
       {},
       "C: etcPathGuide entry 1 (etc/vorn.rpm -> /qo/data/local/vorn.rpm): type file needs a file of the payload: "
       "open etc/vorn.rpm: file does not exist"},
      {"the path guide misspelt",
       [&](const std::string& p) {
         testing::WriteFile(p + "/packager.yaml", Replaced(document, "etcPathGuide:", "etcPathGide:"));
         return p + "/packager.yaml";
       },
       {},
       "C: etcPathGuide: no entry's target ends in \".rpm\", and the package step installs the first that does "
       "(keys the installer does not read: etcPathGide)"},
      {"a guard file that is not JSON",
       [&](const std::string& p) {
         testing::WriteFile(p + "/etc/config.json", "{ \"secret_version\": ");
         return project_config;
       },
       {},
       "P/etc/config.json: the guard file does not decode: it must be JSON, an object whose \"secret_version\" maps "
       "versions to text"},
      {"a configuration that does not parse",
       [&](const std::string& p) {
         testing::WriteFile(p + "/packager.yaml", document + "initCmd: \"--again\"\n");
         return p + "/packager.yaml";
       },
       {},
       "C: failed to parse configuration file: line 24: mapping key \"initCmd\" already defined at line 9"},
      {"a path-guide type that is none of the four",
       [&](const std::string& p) {
         testing::WriteFile(p + "/packager.yaml", Replaced(document, "type: \"file\"", "type: \"copy\""));
         return p + "/packager.yaml";
       },
       {},
       "C: etcPathGuide entry 1 (etc/vorn.rpm -> /qo/data/local/vorn.rpm): type \"copy\" is none of file, files, "
       "dir, all"},
      {"a path-guide target holding a space",
       [&](const std::string& p) {
         testing::WriteFile(p + "/packager.yaml", Replaced(document, "/qo/sbin/vorn", "/qo/my tools/vorn"));
         return p + "/packager.yaml";
       },
       {},
       "C: etcPathGuide entry 2 (etc/vorn -> /qo/my tools/vorn): the target holds \" \" (a space), which the peers' "
       "shell would not read as written: it goes into their commands unquoted"},
      {"the package's target holding a \"$\"",
       [&](const std::string& p) {
         testing::WriteFile(p + "/packager.yaml",
                            Replaced(document, "/qo/data/local/vorn.rpm", "/qo/data/local/vorn-$VERSION.rpm"));
         return p + "/packager.yaml";
       },
       {},
       "C: etcPathGuide entry 1 (etc/vorn.rpm -> /qo/data/local/vorn-$VERSION.rpm): the target holds \"$\", which the "
       "peers' shell would not read as written: it goes into their commands unquoted"},
      {"a version file without a build line, carried unstamped",
       [&](const std::string& p) {
         testing::WriteFile(p + "/etc/version", "1.0.0\n");
         return project_config;
       },
       {"-DPACKAGER_STAMP_BUILD_TIME=OFF"},
       "P/etc/version: no build line \"build YYYY-MM-DD HH:MM:SS\" with a date and time that parse"},
      {"a package for aarch64 in the x86_64 installer",
       [&](const std::string& p) {
         auto copied = RunProcess({"cp", aarch64_rpm, p + "/etc/vorn.rpm"});
         EXPECT_FALSE(copied.failure) << copied.err;
         return project_config;
       },
       {},
       "P/etc/vorn.rpm: the package is built for aarch64, this installer for x86_64 (a package for x86_64 or noarch "
       "is needed)"},
  };

  // The whole payload builds, checked.
  const std::string whole = dir / "whole";
  LayPayload(whole);
  Build built = Configured(build, whole, project_config, {"-DPACKAGER_CHECK_PAYLOAD=ON"}, "packager");
  ASSERT_FALSE(built.outcome.failure) << built.text();
  EXPECT_NE(built.text().find("Checking that packager_variant's payload and configuration can install"),
            std::string::npos)
      << built.text();

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string payload = dir / ("payload-" + std::to_string(&c - cases));
    LayPayload(payload);
    const std::string config = c.lay(payload);
    std::string fault = Replaced(Replaced(c.fault, "P/", payload + "/"), "C:", config + ":");
    std::vector<std::string> flags = c.flags;
    flags.push_back("-DPACKAGER_CHECK_PAYLOAD=ON");
    ::unlink((build + "/packager").c_str());
    Build refused = Configured(build, payload, config, flags, "packager");
    EXPECT_TRUE(refused.outcome.failure) << refused.text();
    EXPECT_NE(refused.text().find("packager_variant: this payload and configuration make an installer that cannot "
                                  "install (-DPACKAGER_CHECK_PAYLOAD=OFF builds it anyway):\n  " + fault + "\n"),
              std::string::npos)
        << refused.text();
    EXPECT_NE(::access((build + "/packager").c_str(), F_OK), 0) << "an installer was made";
    flags.back() = "-DPACKAGER_CHECK_PAYLOAD=OFF";
    Build unchecked = Configured(build, payload, config, flags, "packager");
    EXPECT_FALSE(unchecked.outcome.failure) << unchecked.text();
    EXPECT_EQ(::access((build + "/packager").c_str(), X_OK), 0);
  }

  // The aarch64 build, with its helpers from this build, refuses the x86_64
  // package the project's payload carries here.
  if (Aarch64PackagerPath().empty()) GTEST_SKIP() << "no aarch64 build beside this one";
  const std::string aarch64_build = BinaryDir() + "/payload-check-build-aarch64";
  const std::string sysroot = std::string(ParentOf(Aarch64PackagerPath())) + "/sysroot";
  Build refused = Configured(aarch64_build, whole, project_config,
                             {"-DCMAKE_TOOLCHAIN_FILE=" + kSource + "/cmake/aarch64-linux-gnu.cmake",
                              "-DPACKAGER_SYSROOT=" + sysroot, "-DPACKAGER_HOST_TOOLS_DIR=" + BinaryDir()},
                             "packager_variant_payload_check");
  EXPECT_TRUE(refused.outcome.failure) << refused.text();
  EXPECT_NE(refused.text().find("  " + whole + "/etc/vorn.rpm: the package is built for x86_64, this installer for "
                                "aarch64 (a package for aarch64 or noarch is needed)\n"),
            std::string::npos)
      << refused.text();
}

}  // namespace
}  // namespace packager::e2e
