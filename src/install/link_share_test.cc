#include "install/link_share.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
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
  LinkShare share = LinkShare::Fixed(3);
  auto turns = Take(share, 3);
  auto fourth = std::async(std::launch::async, [&] { return share.Wait({}).has_value(); });
  EXPECT_EQ(fourth.wait_for(milliseconds(100)), std::future_status::timeout) << "three turns are in use";
  turns.pop_back();
  EXPECT_TRUE(fourth.get());
}

TEST(LinkShare, NoBoundLetsEveryPeerCopy) {
  LinkShare share = LinkShare::Fixed(0);
  EXPECT_EQ(Take(share, 1000).size(), 1000u);
}

TEST(LinkShare, AStopEndsTheWaitWithoutATurn) {
  LinkShare share = LinkShare::Fixed(1);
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

// Following the link: the turns grow while the copies of the largest file
// take as long however many run, and a larger number wakes the peers that
// wait; copies begun before a move, or of smaller files, say nothing of
// the new number.
TEST(LinkShare, TurnsFollowWhatTheCopiesBegunAtThePresentNumberShow) {
  LinkShare share = LinkShare::FollowingTheLink(2);
  auto turns = Take(share, 2);
  std::stop_source give_up;
  auto third = std::async(std::launch::async, [&] { return share.Wait(give_up.get_token()).has_value(); });
  // Whatever fails below, the third peer stops waiting before the future
  // waits for it.
  struct GiveUp {
    std::stop_source& stop;
    ~GiveUp() { stop.request_stop(); }
  } give_up_at_the_end{give_up};
  for (int i = 0; i < 10'000 && share.waiting() == 0; ++i) std::this_thread::sleep_for(milliseconds(1));
  ASSERT_EQ(share.waiting(), 1u) << "the third peer never waited";

  // Two copies of the package, 0.3 s each, and one of a small file.
  LinkShare::Copy small = share.BeginCopy(521);
  LinkShare::Copy first = share.BeginCopy(17'570'000);
  LinkShare::Copy second = share.BeginCopy(17'570'000);
  first.started -= milliseconds(300);
  second.started -= milliseconds(300);
  share.Copied(small);
  EXPECT_EQ(share.turns(), 2u) << "a small file's copy moved the turns";
  share.Copied(first);
  share.Copied(second);
  ASSERT_EQ(share.turns(), 128u) << "quick copies with a peer waiting: 64 times the turns";
  EXPECT_TRUE(third.get()) << "the waiting peer got one of the new turns";

  // A copy begun before the move finishes slowly: it was not at 16.
  LinkShare::Copy old = share.BeginCopy(17'570'000);
  old.generation -= 1;
  old.started -= std::chrono::seconds(100);
  share.Copied(old);
  EXPECT_EQ(share.turns(), 128u);
}

// A copy's count beside it is of the copies moving, not of the turns held:
// a peer holds its turn between its copies, and while it waits to start
// one.
TEST(LinkShare, ACopyCountsTheCopiesMovingNotTheTurnsHeld) {
  LinkShare share = LinkShare::Fixed(3);
  auto turns = Take(share, 3);
  const LinkShare::Copy first = share.BeginCopy(100);
  EXPECT_EQ(first.in_flight, 1u);
  const LinkShare::Copy second = share.BeginCopy(100);
  EXPECT_EQ(second.in_flight, 2u);
  share.Copied(first);
  share.NotCopied(second);
  EXPECT_EQ(share.BeginCopy(100).in_flight, 1u) << "a copy that ended, copied or not, still counted";
}

TEST(LinkShare, AFixedNumberNeverMoves) {
  LinkShare share = LinkShare::Fixed(2);
  for (int i = 0; i < 20; ++i) {
    LinkShare::Copy copy = share.BeginCopy(17'570'000);
    copy.started -= milliseconds(300);
    share.Copied(copy);
  }
  EXPECT_EQ(share.turns(), 2u);
}

}  // namespace
}  // namespace packager
