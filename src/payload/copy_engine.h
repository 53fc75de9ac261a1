// Writes payload files onto this host as the path guide says. Each entry
// names a source in the payload tree, a target on the host and a copy mode:
// one file, the files of a directory, the subdirectories of a directory, or a
// whole directory. Files named .gitkeep only keep empty directories in the
// tree and are never written. The engine never deletes anything.
#pragma once

#include <string>

#include "base/error.h"
#include "config/config.h"
#include "payload/payload_tree.h"

namespace packager {

// Copies every path-guide entry of `config`, in order, from `tree`; stops at
// the first failure.
Status WritePayloadFiles(const Config& config, const PayloadTree& tree = CarriedPayload());

Status CopyFileMode(const std::string& source, const std::string& target, const PayloadTree& tree);
Status CopyFilesMode(const std::string& source, const std::string& target, const PayloadTree& tree);
Status CopyDirMode(const std::string& source, const std::string& target, const PayloadTree& tree);
Status CopyAllMode(const std::string& source, const std::string& target, const PayloadTree& tree);
Status CopyTree(const std::string& source, const std::string& target, const PayloadTree& tree);
Status CopyPayloadFile(const std::string& source, const std::string& target, const PayloadTree& tree);

// How a written target file is closed: 0, or -1 with errno set. A seam, so
// that tests can have a close report a write error, as it may on NFS.
using CloseFile = int (*)(int fd);
CloseFile& TargetFileCloser();

// Whether a written file is set to exactly 0755: sources under names that
// hold programs, and the wrapper's target spelled exactly as
// carried_tool::kWrapperTarget.
bool SelectedAsExecutable(const std::string& source, const std::string& target);

// Lexical cleaning of a path: doubled slashes, "." and ".." elements and a
// trailing slash go; an empty path becomes ".".
std::string CleanPath(const std::string& path);
// `dir` and `name` with one slash between, cleaned.
std::string JoinPath(const std::string& dir, const std::string& name);

}  // namespace packager
