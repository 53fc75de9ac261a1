#include "install/members.h"

#include <gtest/gtest.h>

#include "base/console.h"
#include "base/test_support.h"
#include "config/language.h"

namespace packager {
namespace {

TEST(DecodeMembers, ReadingRules) {
  auto nodes = DecodeMembers(R"({
    "nodelist": {
      "node1": {"id": 1, "online": 1, "ip": "10.0.0.1"},
      "node2": {"ID": 2, "Online": 0, "IP": "10.0.0.2", "extra": [1, 2]},
      "node3": {"id": -9223372036854775808, "online": null},
      "node4": null
    },
    "version": 7
  })");
  ASSERT_TRUE(nodes.ok()) << nodes.error().message();
  const NodeList& list = nodes.value();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list.at("node1").ip, "10.0.0.1");
  EXPECT_EQ(list.at("node2").id, 2);
  EXPECT_EQ(list.at("node2").ip, "10.0.0.2");
  EXPECT_EQ(list.at("node3").id, INT64_MIN);
  EXPECT_EQ(list.at("node3").online, 0);
  EXPECT_EQ(list.at("node4").ip, "");
  // The exact key wins over one that differs in case.
  auto exact = DecodeMembers(R"({"nodelist": {"a": {"IP": "wrong", "ip": "right"}}})");
  EXPECT_EQ(exact.value().at("a").ip, "right");
}

TEST(DecodeMembers, EmptyLists) {
  for (const char* text : {R"({"nodelist": {}})", R"({"nodelist": null})", R"({})", "null", R"({"NodeList": {}})"}) {
    auto nodes = DecodeMembers(text);
    ASSERT_TRUE(nodes.ok()) << text;
    EXPECT_TRUE(nodes.value().empty()) << text;
  }
}

TEST(DecodeMembers, FailsOnAnotherTypeOrNoJson) {
  for (const char* text : {
           R"({"nodelist": {"a": {"online": "1"}}})",
           R"({"nodelist": {"a": {"online": 1.0}}})",
           R"({"nodelist": {"a": {"online": 1e0}}})",
           R"({"nodelist": {"a": {"id": 9223372036854775808}}})",
           R"({"nodelist": {"a": {"id": 99999999999999999999}}})",
           R"({"nodelist": {"a": {"ip": 10}}})",
           R"({"nodelist": {"a": {"online": true}}})",
           R"({"nodelist": {"a": "node"}})",
           R"({"nodelist": []})",
           R"([])",
           "",
           "{",
       }) {
    auto nodes = DecodeMembers(text);
    EXPECT_FALSE(nodes.ok()) << text;
  }
}

TEST(GetClusterNodeList, ReadErrorComesBackUnchanged) {
  auto nodes = ReadClusterMembers("/nonexistent/.members");
  ASSERT_FALSE(nodes.ok());
  EXPECT_EQ(nodes.error().message(), "open /nonexistent/.members: no such file or directory");
}

// A file that cannot be decoded is named as a missing one is, its
// decoding error kept as the cause.
TEST(GetClusterNodeList, DecodingErrorNamesTheFile) {
  testing::TempDir dir;
  const std::string path = dir / ".members";
  for (const char* text : {R"({"nodelist": {"a": {"online": "1"}}})", "", "{"}) {
    testing::WriteFile(path, text);
    auto nodes = ReadClusterMembers(path);
    ASSERT_FALSE(nodes.ok()) << text;
    const Error* cause = nodes.error().cause();
    ASSERT_NE(cause, nullptr) << text;
    EXPECT_EQ(nodes.error().message(), path + ": " + cause->message()) << text;
    EXPECT_EQ(cause->message(), DecodeMembers(text).error().message()) << text;
    EXPECT_EQ(cause->message().rfind("json: ", 0), 0u) << text;
  }
}

TEST(MemberLabel, TheAddressOrTheNameOfAMemberWithout) {
  ScopedLanguage zh("zh_CN");
  EXPECT_EQ(MemberLabel("node3", {3, 1, "10.0.0.3"}), "10.0.0.3");
  EXPECT_EQ(MemberLabel("node3", {3, 1, ""}), "node3 (无地址)");
  ScopedLanguage en("en_US");
  EXPECT_EQ(MemberLabel("node3", {3, 1, ""}), "node3 (no address)");
}

TEST(FilterNodes, OnlineMembersButThisHost) {
  NodeList nodes = {
      {"self", {1, 0, "10.0.0.1"}},  // this host, even offline: silent
      {"b", {2, 1, "10.0.0.2"}},
      {"c", {3, 0, "10.0.0.3"}},
      {"d", {4, 2, "10.0.0.4"}},
      {"e", {5, -1, "10.0.0.5"}},
      {"alias-of-self", {6, 1, "10.0.0.1"}},
      {"f", {7, 0, ""}},
  };
  ScopedLanguage zh("zh_CN");
  console::Capture capture;
  NodeList selected = SelectPeersReportingOffline(nodes, "self");
  EXPECT_EQ(selected.size(), 2u);
  EXPECT_TRUE(selected.count("b"));
  EXPECT_TRUE(selected.count("alias-of-self"));
  EXPECT_EQ(capture.out(),
            "节点: 10.0.0.3 不在线，跳过...\n"
            "节点: 10.0.0.4 不在线，跳过...\n"
            "节点: 10.0.0.5 不在线，跳过...\n"
            "节点: f (无地址) 不在线，跳过...\n");
  // Without a host name every online member is selected.
  EXPECT_EQ(SelectPeersReportingOffline({{"self", {1, 1, "10.0.0.1"}}}, "").size(), 1u);
}

TEST(ServeEachAddressOnce, OneMemberPerAddressTheFirstByName) {
  struct Case {
    const char* what;
    NodeList selected;
    std::vector<std::string> served;     // names, in name order
    std::vector<std::string> left_out;   // "name=kept_name@ip"
  } cases[] = {
      {"no address repeats", {{"a", {1, 1, "10.0.0.1"}}, {"b", {2, 1, "10.0.0.2"}}}, {"a", "b"}, {}},
      {"a second name", {{"node2", {2, 1, "10.0.0.2"}}, {"node2-mgmt", {4, 1, "10.0.0.2"}}, {"node3", {3, 1, "10.0.0.3"}}},
       {"node2", "node3"}, {"node2-mgmt=node2@10.0.0.2"}},
      {"three names", {{"c", {1, 1, "10.0.0.9"}}, {"a", {2, 1, "10.0.0.9"}}, {"b", {3, 1, "10.0.0.9"}}}, {"a"},
       {"b=a@10.0.0.9", "c=a@10.0.0.9"}},
      {"IPv6 spelled two ways", {{"a", {1, 1, "fd00::12"}}, {"b", {2, 1, "fd00:0::12"}}, {"c", {3, 1, "FD00::0:12"}}},
       {"a"}, {"b=a@fd00::12", "c=a@fd00::12"}},
      {"numbers, not text", {{"a", {1, 1, "10.0.0.2"}}, {"b", {2, 1, "10.0.0.20"}}, {"c", {3, 1, "fd00::a"}}, {"d", {4, 1, "fd00::a0"}}},
       {"a", "b", "c", "d"}, {}},
      {"an IPv4 address and its IPv6 mapping stay two", {{"a", {1, 1, "10.0.0.2"}}, {"b", {2, 1, "::ffff:10.0.0.2"}}},
       {"a", "b"}, {}},
      {"names compare as text", {{"a", {1, 1, "node-x"}}, {"b", {2, 1, "node-x"}}, {"c", {3, 1, "Node-x"}}},
       {"a", "c"}, {"b=a@node-x"}},
      {"no address: each kept", {{"a", {1, 1, ""}}, {"b", {2, 1, ""}}}, {"a", "b"}, {}},
  };
  for (auto& c : cases) {
    auto left_out = ServeEachAddressOnce(c.selected);
    std::vector<std::string> served, said;
    for (const auto& [name, node] : c.selected) served.push_back(name);
    for (const auto& shared : left_out) said.push_back(shared.name + "=" + shared.kept_name + "@" + shared.ip);
    EXPECT_EQ(served, c.served) << c.what;
    EXPECT_EQ(said, c.left_out) << c.what;
  }
}

}  // namespace
}  // namespace packager
