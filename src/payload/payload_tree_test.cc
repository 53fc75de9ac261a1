#include "payload/payload_tree.h"

#include <gtest/gtest.h>

namespace packager {
namespace {

std::string Listing(const PayloadTree& tree, std::string_view path) {
  auto listed = tree.ReadDir(path);
  if (!listed.ok()) return "error: " + listed.error().message();
  std::string out;
  for (const auto& entry : listed.value()) out += entry.name + (entry.is_dir ? "/ " : " ");
  return out;
}

TEST(PayloadTree, CarriedTreeListsInNameOrder) {
  const PayloadTree& tree = CarriedPayload();
  EXPECT_EQ(Listing(tree, "."), "dist/ etc/ ");
  EXPECT_EQ(Listing(tree, "etc"), ".gitkeep config.json version vorn vorn.rpm ");
  EXPECT_EQ(Listing(tree, "dist"), ".gitkeep ");
}

TEST(PayloadTree, CarriedFiles) {
  const PayloadTree& tree = CarriedPayload();
  auto keep = tree.ReadFile("etc/.gitkeep");
  ASSERT_TRUE(keep.ok());
  EXPECT_TRUE(keep.value().empty());
  auto version = tree.ReadFile("etc/version");
  ASSERT_TRUE(version.ok());
  EXPECT_EQ(version.value(), "1.0.0\nbuild 2026-05-20 17:22:16\n");
  auto guard = tree.ReadFile("etc/config.json");
  ASSERT_TRUE(guard.ok());
  EXPECT_EQ(guard.value().size(), 335u);
  auto package = tree.ReadFile("etc/vorn.rpm");
  ASSERT_TRUE(package.ok());
  EXPECT_GT(package.value().size(), 17'000'000u);
  EXPECT_EQ(package.value().substr(0, 4), std::string_view("\xed\xab\xee\xdb", 4));  // rpm lead
}

TEST(PayloadTree, ErrorsNameThePathAsSpelled) {
  const PayloadTree& tree = CarriedPayload();
  struct Case {
    bool list;
    const char* path;
    const char* want;
  } cases[] = {
      {false, "etc", "read etc: is a directory"},
      {true, "etc/version", "read etc/version: not a directory"},
      {false, "/etc/version", "open /etc/version: file does not exist"},
      {false, "./etc/version", "open ./etc/version: file does not exist"},
      {false, "etc//version", "open etc//version: file does not exist"},
      {false, "Etc/version", "open Etc/version: file does not exist"},
      {false, "etc/version/", "open etc/version/: file does not exist"},
      {false, "etc/../etc/version", "open etc/../etc/version: file does not exist"},
      {true, "nowhere", "open nowhere: file does not exist"},
      {true, "", "open : file does not exist"},
  };
  for (const auto& c : cases) {
    if (c.list) {
      auto listed = tree.ReadDir(c.path);
      ASSERT_FALSE(listed.ok()) << c.path;
      EXPECT_EQ(listed.error().message(), c.want);
    } else {
      auto read = tree.ReadFile(c.path);
      ASSERT_FALSE(read.ok()) << c.path;
      EXPECT_EQ(read.error().message(), c.want);
    }
  }
}

}  // namespace
}  // namespace packager
