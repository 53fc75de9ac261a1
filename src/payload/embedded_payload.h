// The table the build generates for the payload compiled into the
// executable: one row per file and directory, the bytes of each file lying
// in the executable's read-only data.
#pragma once

#include <cstddef>

namespace packager::embedded {

struct Row {
  const char* path;
  bool is_dir;
  const char* begin;
  const char* end;
};

extern const Row kPayloadRows[];
extern const size_t kPayloadRowCount;

}  // namespace packager::embedded
