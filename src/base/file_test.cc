// Reading a file whole where the workers read it: on a thread whose stack is
// small, as a worker's is (install/fanout.cc).
#include "base/file.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <optional>

#include "base/test_support.h"

namespace packager {
namespace {

// Runs `body` on a thread with a stack of `stack_bytes` and a guard far
// larger than any frame, so a frame that outgrows the stack ends the test
// at the guard instead of writing over whatever lies below.
template <typename Body>
void OnAStackOf(size_t stack_bytes, Body body) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, stack_bytes), 0);
  ASSERT_EQ(pthread_attr_setguardsize(&attributes, 1024 * 1024), 0);
  pthread_t thread;
  const int created = pthread_create(
      &thread, &attributes,
      [](void* arg) -> void* {
        (*static_cast<Body*>(arg))();
        return nullptr;
      },
      &body);
  pthread_attr_destroy(&attributes);
  ASSERT_EQ(created, 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

// A stack a quarter of a worker's holds a whole read of a file larger than
// any buffer it reads through.
TEST(ReadWholeFile, ALargeFileOnASmallStack) {
  testing::TempDir dir;
  std::string content;
  for (int i = 0; content.size() < 300 * 1024; ++i) content += std::to_string(i) + "\n";
  testing::WriteFile(dir / "large", content);
  std::optional<Result<std::string>> read;
  OnAStackOf(64 * 1024, [&] { read = ReadWholeFile(dir / "large"); });
  ASSERT_TRUE(read && read->ok());
  EXPECT_EQ(read->value(), content);
}

}  // namespace
}  // namespace packager
