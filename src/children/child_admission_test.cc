#include "children/child_admission.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>
#include <vector>

namespace packager {
namespace {

using namespace std::chrono_literals;

// An admission that never sees the processors, with no bound on the
// children running: the floor is its limit.
ChildAdmission Fixed(size_t floor, MonotonicClock::duration settle) {
  return ChildAdmission({.floor = floor, .processors = 1, .settle = settle, .sample = [] {
                           return std::optional<ProcessorSample>();
                         }, .most_running = 0});
}

// Three children run; a fourth waits while `wait` passes, and is admitted
// once one of the three ends.
void ExpectAFourthWaitsForOneOfThreeToEnd(ChildAdmission& admission, MonotonicClock::duration wait,
                                          const char* why) {
  std::vector<ChildAdmission::Place> running;
  for (int i = 0; i < 3; ++i) running.push_back(*admission.Admit());
  std::atomic<bool> admitted{false};
  std::thread fourth([&] {
    ChildAdmission::Place place = *admission.Admit();
    admitted = true;
  });
  std::this_thread::sleep_for(wait);
  EXPECT_FALSE(admitted) << why;
  running.pop_back();  // one child ends
  fourth.join();
  EXPECT_TRUE(admitted);
}

TEST(ChildAdmission, AdmitsUpToTheBoundThenWaitsForAChildToEnd) {
  ChildAdmission admission = Fixed(3, 1h);
  ExpectAFourthWaitsForOneOfThreeToEnd(admission, 50ms, "a fourth child started while three young ones ran");
}

TEST(ChildAdmission, ABoundOfZeroAdmitsEveryChildAtOnce) {
  ChildAdmission admission = Fixed(0, 1h);
  std::vector<ChildAdmission::Place> running;
  for (int i = 0; i < 100; ++i) running.push_back(*admission.Admit());
  EXPECT_EQ(running.size(), 100u);
}

TEST(ChildAdmission, AChildPastItsSettleTimeNoLongerHoldsAPlace) {
  // A peer that never answers keeps its child running; after the settle
  // time that child no longer counts, so the queue moves on.
  constexpr auto kSettle = 50ms;
  ChildAdmission admission = Fixed(1, kSettle);
  // The first child starts no sooner than this.
  const auto before = MonotonicClock::now();
  ChildAdmission::Place stalled = *admission.Admit();
  ChildAdmission::Place next = *admission.Admit();
  EXPECT_GE(MonotonicClock::now() - before, kSettle - 1ms);
}

// An interruption does not wait for a place: a waiting worker leaves at
// once with nothing, and no later one is admitted.
TEST(ChildAdmission, StopReleasesAWaiterAtOnceAndAdmitsNoMore) {
  ChildAdmission admission = Fixed(1, 1h);
  ChildAdmission::Place running = *admission.Admit();
  std::stop_source stop;
  bool admitted = true;
  std::atomic<bool> returned{false};
  std::thread waiter([&] {
    admitted = admission.Admit(stop.get_token()).has_value();
    returned = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(returned) << "admitted past the bound";
  stop.request_stop();
  waiter.join();
  EXPECT_FALSE(admitted);
  EXPECT_FALSE(admission.Admit(stop.get_token()).has_value());
}

TEST(ChildAdmission, ManyWorkersAllGetThrough) {
  ChildAdmission admission = Fixed(4, 1h);
  std::atomic<int> inside{0}, most{0}, done{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < 32; ++i) {
    workers.emplace_back([&] {
      ChildAdmission::Place place = *admission.Admit();
      int now = ++inside;
      for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      std::this_thread::sleep_for(1ms);
      --inside;
      ++done;
    });
  }
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(done, 32);
  EXPECT_LE(most, 4);
}

// While children wait and the processors have time to give, the limit
// grows, so that calls that wait on the network all run at once; once the
// processors are busy with tasks queued for them, it comes back down to
// the floor and no lower, whether or not anybody waits. Room is a short
// queue of runnable tasks, or idle time.
TEST(ChildAdmission, LimitFollowsTheProcessorsAndNeverFallsBelowTheFloor) {
  // Each look: a processor-second, of which a tenth or all busy, and 1 or
  // 10 tasks runnable.
  // A count of the machine's (the process pinned to some of its
  // processors) bounds theirs: a short one is room, a long one says nothing,
  // so the busy share brings the limit down.
  struct Case {
    bool by_queue, counts_others;
  };
  for (const Case c : {Case{true, false}, Case{true, true}, Case{false, false}}) {
    const bool by_queue = c.by_queue, counts_others = c.counts_others;
    std::atomic<bool> busy{false};
    std::mutex seen;
    ProcessorSample machine;
    ChildAdmission admission({.floor = 2,
                              .processors = 1,
                              .settle = 1h,
                              .sample_interval = 5ms,
                              .sample = [&] {
                                std::lock_guard<std::mutex> lock(seen);
                                machine.capacity += 1;
                                // By the queue alone: the busy share says "full" throughout.
                                machine.busy += busy || by_queue ? 1 : 0.1;
                                machine.runnable = busy ? 10 : 1;
                                machine.runnable_counts_others = counts_others;
                                return std::optional<ProcessorSample>(machine);
                              }});
    // Forty children at once, with a floor of two.
    std::vector<ChildAdmission::Place> running;
    std::stop_source give_up;
    std::thread first([&] {
      for (int i = 0; i < 40; ++i) {
        auto place = admission.Admit(give_up.get_token());
        if (!place) return;
        running.push_back(std::move(*place));
      }
    });
    for (int i = 0; i < 6000 && admission.limit() < 40; ++i) std::this_thread::sleep_for(10ms);
    give_up.request_stop();
    first.join();
    EXPECT_GE(admission.limit(), 40u) << by_queue << counts_others;

    busy = true;
    running.clear();
    // More children come, one at a time, each after the last has ended, so
    // none waits: the looks their admissions make bring the limit down.
    for (int i = 0; i < 6000 && admission.limit() > 2; ++i) {
      ChildAdmission::Place one = *admission.Admit();
      std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(admission.limit(), 2u) << by_queue << counts_others;
    for (int i = 0; i < 5; ++i) {
      ChildAdmission::Place one = *admission.Admit();
      std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(admission.limit(), 2u) << "below the floor; " << by_queue;
  }
}

// Admits one child after another, each ending at once, until the sensor
// has been read three times (`sample` is told which read it makes): the
// looks go on whatever the reads before did.
void ExpectTheLooksGoOn(std::function<std::optional<ProcessorSample>(int read)> sample, const char* why) {
  std::atomic<int> reads{0};
  ChildAdmission admission({.floor = 4,
                            .processors = 1,
                            .settle = 1h,
                            .sample_interval = 5ms,
                            .sample = [&] { return sample(++reads); }});
  const auto give_up_at = MonotonicClock::now() + 1500ms;
  while (reads < 3 && MonotonicClock::now() < give_up_at) {
    EXPECT_NO_THROW({ ChildAdmission::Place one = *admission.Admit(); }) << why;
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_GE(reads.load(), 3) << why;
}

// The looks keep within a hundredth of one processor by the processor time
// a read takes, not by how long it waited to run: a read that waits (here
// 20 ms of sleep, as on a host busy starting hundreds of children) while
// costing nothing leaves the next look at the interval, not two seconds
// away.
TEST(ChildAdmission, AReadThatWaitsWithoutWorkingDoesNotPutOffTheNextLook) {
  ExpectTheLooksGoOn(
      [](int) {
        std::this_thread::sleep_for(20ms);
        return std::optional<ProcessorSample>();
      },
      "the looks stopped after a read that only waited");
}

// A sensor that throws (no memory for the file it reads) is a look that
// saw nothing: no admission fails for it, and the looks go on.
TEST(ChildAdmission, ASensorThatThrowsIsALookThatSawNothing) {
  ExpectTheLooksGoOn(
      [](int read) -> std::optional<ProcessorSample> {
        if (read == 1) throw std::bad_alloc();
        return std::nullopt;
      },
      "the looks stopped after a read that threw");
}

// A host at its limit of threads gives the clock no thread: the waiters
// keep the time themselves, so a waiter behind young children that never
// end is admitted once the oldest has settled, without any other child
// coming; and the clock is asked for again as they wake.
TEST(ChildAdmission, WithoutTheClocksThreadAWaiterIsAdmittedAsAYoungChildSettles) {
  for (const int threads_refused : {1000000, 2}) {
    std::atomic<int> asked{0};
    ChildAdmission admission({.floor = 1,
                              .processors = 1,
                              .settle = 50ms,
                              .sample = [] { return std::optional<ProcessorSample>(); },
                              .most_running = 0,
                              .start_thread = [&](std::function<void()> run) {
                                if (++asked <= threads_refused) {
                                  throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
                                }
                                return std::thread(std::move(run));
                              }});
    ChildAdmission::Place never_ending = *admission.Admit();
    std::stop_source give_up;
    bool admitted = false;
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
      admitted = admission.Admit(give_up.get_token()).has_value();
      returned = true;
    });
    // Admitted within about 50 ms; a waiter left without a clock waits
    // for ever, which this bound only ends.
    for (int i = 0; i < 3000 && !returned; ++i) std::this_thread::sleep_for(10ms);
    give_up.request_stop();
    waiter.join();
    EXPECT_TRUE(admitted) << "refused " << threads_refused;
    EXPECT_GE(asked.load(), 2) << "the clock was not asked for again";
  }
}

// Children that hold their pipes however old they are: past the settle
// time they no longer count as young, but the most running still holds,
// and only an end opens a place.
TEST(ChildAdmission, TheMostRunningHoldsPastTheSettleTime) {
  ChildAdmission admission({.floor = 100, .processors = 1, .settle = 1ms, .sample = [] {
                              return std::optional<ProcessorSample>();
                            }, .most_running = 3});
  ExpectAFourthWaitsForOneOfThreeToEnd(admission, 100ms, "a fourth child started beside the most running");
}

// A floor of 0 lifts the pacing of young children, not the bound on those
// running: each holds its pipes however it was admitted.
TEST(ChildAdmission, AFloorOfZeroKeepsTheMostRunning) {
  ChildAdmission admission({.floor = 0, .processors = 1, .settle = 1h, .sample = [] {
                              return std::optional<ProcessorSample>();
                            }, .most_running = 3});
  ExpectAFourthWaitsForOneOfThreeToEnd(admission, 100ms, "a fourth child started beside the most running, unpaced");
}

// Pacing left at its defaults (an unpaced run's) bounds the children
// running by this process's limit on open files, as read when it is built.
TEST(ChildAdmission, DefaultPacingKeepsTheBoundOnOpenFiles) {
  rlimit was{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &was), 0);
  constexpr rlim_t kRoomForThree = 76;
  ASSERT_EQ(MostRunningWithin(kRoomForThree), 3u);
  if (was.rlim_max < kRoomForThree) GTEST_SKIP() << "a hard limit below " << kRoomForThree;
  rlimit low = was;
  low.rlim_cur = kRoomForThree;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  const ChildAdmission::Pacing pacing;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &was), 0);
  ChildAdmission admission(pacing);
  ExpectAFourthWaitsForOneOfThreeToEnd(admission, 100ms, "a fourth child started beside the most running, by default");
}

TEST(ChildAdmission, TheMostRunningWithinTheLimitOnOpenFiles) {
  const struct {
    std::optional<uint64_t> open_files;
    size_t most;
  } cases[] = {{std::nullopt, 0}, {1024, 240}, {256, 48}, {68, 1}, {10, 1}, {1u << 20, 262128}};
  for (const auto& c : cases) {
    EXPECT_EQ(MostRunningWithin(c.open_files), c.most) << c.open_files.value_or(0);
  }
}

// A place that opens because a child has settled (still running, past the
// settle time) reaches every waiter in turn, however the waiters hand the
// time on: children that never end, as for peers that accept a connection
// and never answer, and more waiters than places.
TEST(ChildAdmission, EveryPlaceASettledChildOpensReachesAWaiter) {
  for (int round = 0; round < 10; ++round) {
    ChildAdmission admission = Fixed(2, 100ms);
    std::vector<ChildAdmission::Place> never_ending;
    never_ending.push_back(*admission.Admit());
    never_ending.push_back(*admission.Admit());
    std::mutex held;
    std::vector<ChildAdmission::Place> admitted;
    std::stop_source give_up;
    std::vector<std::thread> waiters;
    for (int i = 0; i < 10; ++i) {
      waiters.emplace_back([&] {
        auto place = admission.Admit(give_up.get_token());
        if (!place) return;
        std::lock_guard<std::mutex> lock(held);
        admitted.push_back(std::move(*place));  // never ends either
      });
    }
    // All ten in about half a second (two places every 100 ms); a stranded
    // waiter would wait for ever, since no child ends.
    auto count = [&] {
      std::lock_guard<std::mutex> lock(held);
      return admitted.size();
    };
    for (int i = 0; i < 1000 && count() < 10; ++i) std::this_thread::sleep_for(10ms);
    give_up.request_stop();
    for (auto& waiter : waiters) waiter.join();
    EXPECT_EQ(admitted.size(), 10u) << "round " << round;
  }
}

}  // namespace
}  // namespace packager
