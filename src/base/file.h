// The file-system calls the installer makes, with errors that name the
// operation, the path and the system's reason ("open /qo/version: no such
// file or directory"), so every chain of causes ends in the platform's text.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/error.h"

namespace packager {

// "<op> <path>: <reason for errnum>".
Error SystemError(std::string_view op, std::string_view path, int errnum);

Result<std::string> ReadWholeFile(const std::string& path);

// Writes all of `text` to `fd`, continuing after short writes and
// interruptions. False when the descriptor refuses it (errno tells why).
bool WriteAll(int fd, std::string_view text);

// The folder part of a slash-separated path: "." for a bare name, "/" for a
// name right under the root.
std::string_view ParentOf(std::string_view path);

// Creates `path` and every missing parent with `mode` (reduced by the
// file-creation mask); an existing directory is no error.
Status MakeDirs(const std::string& path, mode_t mode = 0755);

// Removes `path` with everything below it; a missing path is no error.
Status RemoveAll(const std::string& path);

// True when `path` is a regular file that this process may execute.
bool IsExecutableFile(const std::string& path);

}  // namespace packager
