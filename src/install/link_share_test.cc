#include "install/link_share.h"

#include <gtest/gtest.h>

#include <future>
#include <vector>

namespace packager {
namespace {

using std::chrono::milliseconds;

std::vector<LinkShare::Turn> Take(LinkShare& share, size_t count) {
  std::vector<LinkShare::Turn> turns;
  for (size_t i = 0; i < count; ++i) turns.push_back(*share.Wait({}));
  return turns;
}

TEST(LinkShare, AWaiterGetsATurnOnlyWhenOneIsGivenBack) {
  LinkShare share(3);
  auto turns = Take(share, 3);
  auto fourth = std::async(std::launch::async, [&] { return share.Wait({}).has_value(); });
  EXPECT_EQ(fourth.wait_for(milliseconds(100)), std::future_status::timeout) << "three turns are in use";
  turns.pop_back();
  EXPECT_TRUE(fourth.get());
}

TEST(LinkShare, NoBoundLetsEveryPeerCopy) {
  LinkShare share(0);
  EXPECT_EQ(Take(share, 1000).size(), 1000u);
}

TEST(LinkShare, AStopEndsTheWaitWithoutATurn) {
  LinkShare share(1);
  auto held = share.Wait({});
  std::stop_source stop;
  auto waiting = std::async(std::launch::async, [&] { return share.Wait(stop.get_token()).has_value(); });
  EXPECT_EQ(waiting.wait_for(milliseconds(100)), std::future_status::timeout);
  stop.request_stop();
  EXPECT_FALSE(waiting.get()) << "a stop while waiting gives no turn";
  EXPECT_FALSE(share.Wait(stop.get_token()).has_value()) << "nor does a wait begun after the stop";
  held.reset();
  EXPECT_FALSE(share.Wait(stop.get_token()).has_value()) << "not even with a turn free";
  EXPECT_TRUE(share.Wait({}).has_value()) << "the held turn was given back";
}

}  // namespace
}  // namespace packager
