#include "base/bound.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace packager {
namespace {

using std::chrono::milliseconds;

std::vector<Bound::Hold> Take(Bound& bound, size_t count) {
  std::vector<Bound::Hold> held;
  for (size_t i = 0; i < count; ++i) held.push_back(*bound.Wait({}));
  return held;
}

TEST(Bound, AtMostTheMostHoldAtOnceAndEveryWaiterGetsThrough) {
  Bound bound(4);
  std::atomic<int> inside{0}, most{0}, done{0};
  std::vector<std::thread> holders;
  for (int i = 0; i < 32; ++i) {
    holders.emplace_back([&] {
      Bound::Hold hold = *bound.Wait({});
      const int now = ++inside;
      for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      std::this_thread::sleep_for(milliseconds(1));
      --inside;
      ++done;
    });
  }
  for (auto& holder : holders) holder.join();
  EXPECT_EQ(done, 32);
  EXPECT_LE(most, 4);
}

TEST(Bound, AWaiterGetsRoomOnlyWhenAHolderGoes) {
  Bound bound(3);
  auto held = Take(bound, 3);
  auto fourth = std::async(std::launch::async, [&] { return bound.Wait({}).has_value(); });
  EXPECT_EQ(fourth.wait_for(milliseconds(100)), std::future_status::timeout) << "three hold";
  EXPECT_EQ(bound.waiting(), 1u);
  held.pop_back();
  EXPECT_TRUE(fourth.get());
  EXPECT_EQ(bound.waiting(), 0u);
}

TEST(Bound, ZeroIsNoBound) {
  Bound bound(0);
  EXPECT_EQ(Take(bound, 1000).size(), 1000u);
}

TEST(Bound, AStopEndsTheWaitWithNothingHeld) {
  Bound bound(1);
  auto held = bound.Wait({});
  std::stop_source stop;
  auto waiting = std::async(std::launch::async, [&] { return bound.Wait(stop.get_token()).has_value(); });
  EXPECT_EQ(waiting.wait_for(milliseconds(100)), std::future_status::timeout);
  stop.request_stop();
  EXPECT_FALSE(waiting.get()) << "a stop while waiting gives no room";
  EXPECT_FALSE(bound.Wait(stop.get_token()).has_value()) << "nor does a wait begun after the stop";
  held.reset();
  EXPECT_FALSE(bound.Wait(stop.get_token()).has_value()) << "not even with room";
  EXPECT_TRUE(bound.Wait({}).has_value()) << "the room held was given back";
}

// A larger most (or none) wakes every waiter it has room for; a smaller
// one takes room from nobody who holds it, and holds the next waiter back.
TEST(Bound, MovingTheMost) {
  for (const size_t larger : {size_t{3}, size_t{0}}) {
    Bound bound(1);
    auto held = bound.Wait({});
    auto second = std::async(std::launch::async, [&] { return bound.Wait({}).has_value(); });
    auto third = std::async(std::launch::async, [&] { return bound.Wait({}).has_value(); });
    bound.SetMost(larger);
    EXPECT_TRUE(second.get()) << larger;
    EXPECT_TRUE(third.get()) << larger;
  }
  Bound bound(3);
  auto held = Take(bound, 2);
  bound.SetMost(1);
  EXPECT_EQ(bound.most(), 1u);
  auto next = std::async(std::launch::async, [&] { return bound.Wait({}).has_value(); });
  held.pop_back();
  EXPECT_EQ(next.wait_for(milliseconds(100)), std::future_status::timeout) << "one still holds, of a most of one";
  held.pop_back();
  EXPECT_TRUE(next.get());
}

}  // namespace
}  // namespace packager
