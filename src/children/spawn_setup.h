// The pieces of a checked child start, shared by the installer's process
// runner and the tests' own runs: pipes whose ends close on exec, and the
// posix_spawn file actions and attributes, each set-up call checked so that
// a child is never started with half its set-up.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

namespace packager {

// A pipe whose both ends close on exec; the child gets only the end that a
// file action duplicates onto 1 or 2.
struct Pipe {
  Pipe() = default;
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() { CloseRead(), CloseWrite(); }
  int read = -1;
  int write = -1;
  bool Open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
  void CloseWrite() {
    if (write >= 0) ::close(write);
    write = -1;
  }
  void CloseRead() {
    if (read >= 0) ::close(read);
    read = -1;
  }
};

// The child's file actions and attributes, released with the call.
struct SpawnSetup {
  SpawnSetup() {
    actions_ready = Check(posix_spawn_file_actions_init(&actions));
    attributes_ready = Check(posix_spawnattr_init(&attributes));
  }
  ~SpawnSetup() {
    if (actions_ready) posix_spawn_file_actions_destroy(&actions);
    if (attributes_ready) posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  // Keeps the first failure; true when `rc` is success.
  bool Check(int rc) {
    if (error == 0) error = rc;
    return rc == 0;
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  bool actions_ready = false;
  bool attributes_ready = false;
  int error = 0;
};

}  // namespace packager
