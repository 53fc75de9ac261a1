// The stall report's thread meets an exception (a report that cannot be
// written under memory pressure): the run's stop is requested, the fault
// said, and the reporter ends as after a stop. In a process of its own (a
// death test): before, std::terminate ended the process.
#include "startup/stall_reporter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "base/console.h"
#include "base/test_support.h"
#include "config/language.h"

namespace packager {
namespace {

[[noreturn]] void ReportThatThrows() {
  ScopedLanguage en("en_US");
  testing::FailingOut output;
  std::stop_source stop;
  // A report is due a millisecond after the last change, and a peer waits
  // on a remote call.
  auto board = std::make_shared<NodeBoard>(stop.get_token());
  board->AddPeers({"10.0.0.2"});
  auto stuck = board->Begin("10.0.0.2", NodeStep::kPackageInstall, StepKind::kRemoteCall);
  int requests = 0;
  StallReporter reporter(board, std::make_shared<Screen>(), std::chrono::milliseconds(1), stop.get_token(), [&] {
    ++requests;
    stop.request_stop();
  });
  for (int i = 0; i < 6000 && !stop.stop_requested(); ++i) ::usleep(10'000);
  reporter.End();
  console::WriteMessage(2, "requests=" + std::to_string(requests) + "\n");
  ::_exit(3);
}

TEST(StallReporterDeathTest, AnExceptionOnItsThreadRequestsTheRunsStop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ReportThatThrows(), ::testing::ExitedWithCode(3),
              "\nInstaller internal error .stall report.: std::bad_alloc; the installation stops\n"
              "(.|\n)*requests=1\n");
}

}  // namespace
}  // namespace packager
