#include "payload/rpm_header.h"

#include <gtest/gtest.h>

#include "base/file.h"
#include "base/test_support.h"
#include "children/process.h"

namespace packager {
namespace {

std::string BigEndian(uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 3; i >= 0; --i, value >>= 8) bytes[i] = static_cast<char>(value & 0xff);
  return bytes;
}

// A header of one entry (tag, type, the store at offset 0) and `store`.
std::string Header(uint32_t tag, uint32_t type, const std::string& store) {
  return std::string("\x8e\xad\xe8\x01\0\0\0\0", 8) + BigEndian(1) + BigEndian(store.size()) + BigEndian(tag) +
         BigEndian(type) + BigEndian(0) + BigEndian(1) + store;
}

// The smallest package that names `architecture`: a lead, a signature
// header of 37 bytes padded to 40, and the main header.
std::string PackageFor(const std::string& architecture) {
  std::string lead("\xed\xab\xee\xdb", 4);
  lead.resize(96, '\0');
  return lead + Header(1000, 7, "abcde") + std::string(3, '\0') + Header(1022, 6, architecture + '\0');
}

TEST(RpmHeader, ArchitectureAsRpmReadsIt) {
  // The sample package this build carries, against rpm's own reading.
  auto sample = ReadWholeFile(std::string(PACKAGER_BINARY_DIR) + "/sample-rpm/vorn.rpm");
  ASSERT_TRUE(sample.ok()) << sample.error().message();
  auto read = RpmArchitecture(sample.value());
  ASSERT_TRUE(read.ok()) << read.error().message();
  // A database of the test's own: a query opens one, and this machine's
  // (root's ~/.rpmdb) is not the test's to touch. The tear-down tests that
  // run beside the unit tests compare it before and after, and this query's
  // touch of it failed them.
  testing::TempDir db;
  auto rpm = RunProcess({"rpm", "--dbpath", db.path(), "-qp", "--qf", "%{ARCH}",
                         std::string(PACKAGER_BINARY_DIR) + "/sample-rpm/vorn.rpm"},
                        {.capture_stdout = true});
  ASSERT_FALSE(rpm.failure) << rpm.err;
  EXPECT_EQ(read.value(), rpm.out);
  EXPECT_EQ(read.value(), "x86_64");
  for (const char* architecture : {"noarch", "aarch64"}) {
    auto made = RpmArchitecture(PackageFor(architecture));
    ASSERT_TRUE(made.ok()) << made.error().message();
    EXPECT_EQ(made.value(), architecture);
  }
}

TEST(RpmHeader, WhatIsNoPackageIsNamed) {
  const std::string whole = PackageFor("x86_64");
  std::string wrong_type = whole;
  // The last byte of the main header's entry type: binary, not a string.
  wrong_type[wrong_type.size() - 7 - 16 + 7] = 7;
  const struct {
    std::string bytes;
    std::string error;
  } cases[] = {
      {"placeholder package\n", "not an RPM package (no RPM lead)"},
      {whole.substr(0, 96), "no signature header at byte 96"},
      {whole.substr(0, 110), "no signature header at byte 96"},
      {whole.substr(0, 115), "the signature header is cut short"},
      {whole.substr(0, 140), "no main header at byte 136"},
      {whole.substr(0, whole.size() - 1), "the main header is cut short"},
      {wrong_type, "the package header names no architecture"},
  };
  for (const auto& c : cases) {
    auto read = RpmArchitecture(c.bytes);
    ASSERT_FALSE(read.ok()) << c.error;
    EXPECT_EQ(read.error().message(), c.error);
  }
}

}  // namespace
}  // namespace packager
