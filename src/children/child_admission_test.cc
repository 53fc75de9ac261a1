#include "children/child_admission.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

namespace packager {
namespace {

using namespace std::chrono_literals;

TEST(ChildAdmission, AdmitsUpToTheBoundThenWaitsForAChildToEnd) {
  ChildAdmission admission(3, 1h);
  std::vector<ChildAdmission::Ticket> running;
  for (int i = 0; i < 3; ++i) running.push_back(*admission.Admit());

  std::atomic<bool> admitted{false};
  std::thread fourth([&] {
    ChildAdmission::Ticket ticket = *admission.Admit();
    admitted = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(admitted) << "a fourth child started while three young ones ran";
  running.pop_back();  // one child ends
  fourth.join();
  EXPECT_TRUE(admitted);
}

TEST(ChildAdmission, ABoundOfZeroAdmitsEveryChildAtOnce) {
  ChildAdmission admission(0, 1h);
  std::vector<ChildAdmission::Ticket> running;
  for (int i = 0; i < 100; ++i) running.push_back(*admission.Admit());
  EXPECT_EQ(running.size(), 100u);
}

TEST(ChildAdmission, AChildPastItsSettleTimeNoLongerHoldsAPlace) {
  // A peer that never answers keeps its child running; after the settle
  // time that child no longer counts, so the queue moves on.
  constexpr auto kSettle = 50ms;
  ChildAdmission admission(1, kSettle);
  ChildAdmission::Ticket stalled = *admission.Admit();
  const auto before = MonotonicClock::now();
  ChildAdmission::Ticket next = *admission.Admit();
  EXPECT_GE(MonotonicClock::now() - before, kSettle - 1ms);
}

// An interruption does not wait for a place: a waiting worker leaves at
// once with nothing, and no later one is admitted.
TEST(ChildAdmission, StopReleasesAWaiterAtOnceAndAdmitsNoMore) {
  ChildAdmission admission(1, 1h);
  ChildAdmission::Ticket running = *admission.Admit();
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
  ChildAdmission admission(4, 1h);
  std::atomic<int> inside{0}, most{0}, done{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < 32; ++i) {
    workers.emplace_back([&] {
      ChildAdmission::Ticket ticket = *admission.Admit();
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

}  // namespace
}  // namespace packager
