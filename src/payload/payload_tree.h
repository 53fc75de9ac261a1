// The read-only file tree the installer carries: the tool's package, its
// wrapper script and the files the start-up guards read. Paths are relative
// and slash-separated ("etc/version"); "." names the root. The tree offers
// exactly two reads, a whole file and a sorted directory listing, and its
// errors name the path as the caller spelled it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace packager {

struct PayloadEntry {
  std::string_view path;     // relative, slash-separated, no leading "./"
  bool is_dir = false;
  std::string_view content;  // a file's bytes; they outlive the tree
};

struct DirEntry {
  std::string name;
  bool is_dir = false;
};

class PayloadTree {
 public:
  // `entries` in any order; every directory that holds an entry must be
  // listed too. The root is implicit.
  explicit PayloadTree(std::vector<PayloadEntry> entries);

  Result<std::string_view> ReadFile(std::string_view path) const;
  Result<std::vector<DirEntry>> ReadDir(std::string_view path) const;
  // Every entry, sorted by path.
  const std::vector<PayloadEntry>& entries() const { return entries_; }

 private:
  const PayloadEntry* Find(std::string_view path) const;
  std::vector<PayloadEntry> entries_;  // sorted by path
};

// True for a path that may name an entry: "." or elements without "", "."
// or "..", and no leading or trailing slash.
bool IsValidTreePath(std::string_view path);

// The tree compiled into this executable.
const PayloadTree& CarriedPayload();

}  // namespace packager
