#include "payload/payload_tree.h"

#include <algorithm>

#include "base/file.h"

namespace packager {
namespace {

Error TreeError(std::string_view op, std::string_view path, std::string_view reason) {
  return Error(std::string(op) + " " + std::string(path) + ": " + std::string(reason));
}


}  // namespace

bool IsValidTreePath(std::string_view path) {
  if (path == ".") return true;
  if (path.empty()) return false;
  size_t start = 0;
  for (;;) {
    size_t slash = path.find('/', start);
    std::string_view element = path.substr(start, slash - start);
    if (element.empty() || element == "." || element == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

PayloadTree::PayloadTree(std::vector<PayloadEntry> entries) : entries_(std::move(entries)) {
  std::sort(entries_.begin(), entries_.end(),
            [](const PayloadEntry& a, const PayloadEntry& b) { return a.path < b.path; });
}

const PayloadEntry* PayloadTree::Find(std::string_view path) const {
  auto at = std::lower_bound(entries_.begin(), entries_.end(), path,
                             [](const PayloadEntry& e, std::string_view p) { return e.path < p; });
  return at != entries_.end() && at->path == path ? &*at : nullptr;
}

Result<std::string_view> PayloadTree::ReadFile(std::string_view path) const {
  if (path == ".") return TreeError("read", path, "is a directory");
  const PayloadEntry* entry = IsValidTreePath(path) ? Find(path) : nullptr;
  if (!entry) return TreeError("open", path, "file does not exist");
  if (entry->is_dir) return TreeError("read", path, "is a directory");
  return entry->content;
}

Result<std::vector<DirEntry>> PayloadTree::ReadDir(std::string_view path) const {
  if (!IsValidTreePath(path)) return TreeError("open", path, "file does not exist");
  if (path != ".") {
    const PayloadEntry* entry = Find(path);
    if (!entry) return TreeError("open", path, "file does not exist");
    if (!entry->is_dir) return TreeError("read", path, "not a directory");
  }
  std::vector<DirEntry> listing;
  for (const auto& entry : entries_) {
    if (ParentOf(entry.path) != path) continue;
    std::string_view name = entry.path.substr(path == "." ? 0 : path.size() + 1);
    listing.push_back({std::string(name), entry.is_dir});
  }
  std::sort(listing.begin(), listing.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return listing;
}

}  // namespace packager
