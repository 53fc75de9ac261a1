#include "install/node_order.h"

#include <gtest/gtest.h>

namespace packager {
namespace {

TEST(NodeOrder, ThisHostThenAddressesAsNumbersThenTheRest) {
  std::vector<std::string> nodes = {"node7",        "fd00::10",  "10.0.0.10", "", "127.0.0.1", "fd00::9",
                                    "10.0.0.9",     "9.1.1.1",   "10.0.1.2",  "::1", "10.0.0.09x"};
  SortNodes(nodes);
  EXPECT_EQ(nodes, (std::vector<std::string>{"127.0.0.1", "9.1.1.1", "10.0.0.9", "10.0.0.10", "10.0.1.2", "::1",
                                             "fd00::9", "fd00::10", "", "10.0.0.09x", "node7"}));
}

TEST(NodeOrder, DifferentSpellingsOfOneAddressStayDistinct) {
  // A map keyed by this order must not fold two members into one.
  EXPECT_TRUE(NodeBefore("fd00::1", "fd00:0::1") != NodeBefore("fd00:0::1", "fd00::1"));
}

}  // namespace
}  // namespace packager
