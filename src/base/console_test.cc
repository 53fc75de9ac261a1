#include "base/console.h"

#include "base/file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <stop_token>
#include <thread>
#include <vector>

namespace packager::console {
namespace {

// Messages far larger than a pipe's buffer, from many threads at once, each
// arrive in one piece.
TEST(Console, LargeMessagesFromManyThreadsStayWhole) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  constexpr size_t kMessage = 200 * 1024;
  constexpr int kThreads = 6, kEach = 4;
  std::string received;
  std::thread reader([&] {
    char buffer[4096];
    ssize_t got;
    // Small reads keep the writers' pipe full, so their writes come short.
    while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0) received.append(buffer, static_cast<size_t>(got));
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      const std::string message(kMessage, static_cast<char>('a' + t));
      for (int i = 0; i < kEach; ++i) WriteMessage(fds[1], message);
    });
  }
  for (auto& writer : writers) writer.join();
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  ASSERT_EQ(received.size(), kMessage * kThreads * kEach);
  for (size_t at = 0; at < received.size(); at += kMessage) {
    EXPECT_EQ(received.compare(at, kMessage, std::string(kMessage, received[at])), 0)
        << "the message at " << at << " was split";
  }
}

// A reader that has gone away costs the message, not the process.
TEST(Console, ReaderGoneDropsTheMessage) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ::close(fds[0]);
  auto previous = ::signal(SIGPIPE, SIG_IGN);
  WriteMessage(fds[1], "nobody reads this\n");
  EXPECT_FALSE(packager::WriteAll(fds[1], "nor this\n"));
  ::signal(SIGPIPE, previous);
  ::close(fds[1]);
}

// A run that ends quietly leaves standard output open for what follows.
TEST(Console, OutStopOfAQuietRunLeavesStandardOutputOpen) {
  Capture capture;
  {
    std::stop_source stop;
    OutStop out_stop(stop.get_token());
    Out("during the run\n");
  }
  Out("after the run\n");
  EXPECT_EQ(capture.out(), "during the run\nafter the run\n");
}

// From a run's stop on, standard output takes nothing more, standard error
// does; and after the stopped run it stays closed to the end of the
// process, which follows at once: a detached thread of the run that comes
// to a write late writes nothing after the summary. In a process of its
// own, as it leaves standard output closed.
TEST(ConsoleDeathTest, OutStopClosesStandardOutputFromTheStopToTheEnd) {
  EXPECT_EXIT(
      {
        Capture capture;
        {
          std::stop_source stop;
          OutStop out_stop(stop.get_token());
          Out("before the stop\n");
          stop.request_stop();
          Out("after the stop\n");
          Err("on standard error\n");
        }
        Out("after the stopped run\n");
        std::fprintf(stderr, "out=[%s] err=[%s]\n", capture.out().c_str(), capture.err().c_str());
        std::fflush(stderr);
        ::_exit(0);
      },
      ::testing::ExitedWithCode(0), "out=\\[before the stop\n\\] err=\\[on standard error\n\\]");
}

}  // namespace
}  // namespace packager::console
