// The table of one run's children: every ssh and rsync that the run starts,
// from the moment its spawn is decided until it is reaped; and what ends
// them and reaps what they leave behind. The run's ChildSet owns it.
//
// A child of this process is in one of three states, and moves between them
// only under the table's lock:
//   in flight  reserved by ChildSet::Run and being spawned; no pid here yet
//   listed     spawned; the Run call that started it waits and reaps it
//   reaped     off the list; its pid may be another process's by now
// Invariant: no orphan pass runs while a spawn is in flight. A listed child
// is reaped only by its entry, under this lock; a spawn whose exec fails is
// reaped by posix_spawn itself, outside it, while in flight. So with no
// spawn in flight, an ended, unlisted child is an adopted orphan.
//
// Adopted orphans: the installer makes itself the reaper of what its
// children leave behind (the ssh that an rsync started, a master that ssh's
// ControlPersist kept), so such a process stays below the installer, where
// the stop's sweeps find it, and the orphan pass reaps it once it has ended.
//
// The lock is held to change the list and for reaps that do not wait, never
// across a wait or a walk of /proc: the stop's thread takes it too.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <utility>

namespace packager {

// How the stop opens a pidfd: a descriptor, or -1 with errno set. A seam,
// so that tests can have it refused as a seccomp filter or the descriptor
// limit would.
using PidfdOpen = int (*)(pid_t pid);
int OpenPidfd(pid_t pid);

class ChildTable {
 public:
  // Once `stop` is requested no child is spawned any more, and a child whose
  // spawn was in flight gets the stop's signal as it is listed (SIGTERM, or
  // SIGKILL once KillFromNowOn was called). An empty token never stops the
  // children.
  explicit ChildTable(std::stop_token stop = {}, PidfdOpen pidfd_open = OpenPidfd)
      : stop_(std::move(stop)), pidfd_open_(pidfd_open) {}
  ChildTable(const ChildTable&) = delete;
  ChildTable& operator=(const ChildTable&) = delete;

  // One child's entry: in flight from Reserve, listed from List, gone after
  // Reap. Ending an entry gives back a reservation whose spawn failed, and
  // takes off a listed child that could not be reaped.
  class [[nodiscard]] Entry {
   public:
    Entry(Entry&& other) noexcept : table_(other.table_), pid_(other.pid_) { other.table_ = nullptr; }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    Entry& operator=(Entry&&) = delete;
    ~Entry();

    void List(pid_t pid);
    // For the listed child once it has ended (a wait that does not reap
    // said so): reaps it without waiting and takes it off. 0 with its wait
    // status, or the error of the reap.
    int Reap(int* status);

   private:
    friend class ChildTable;
    explicit Entry(ChildTable* table) : table_(table) {}
    ChildTable* table_;  // null once the child is reaped or the entry moved
    pid_t pid_ = -1;     // -1 while in flight
  };
  // An entry for a child about to be spawned; none once the stop is
  // requested.
  std::optional<Entry> Reserve();

  // Makes this process the reaper of whatever its children leave behind.
  void AdoptOrphans();
  // Reaps every adopted orphan that has ended: every ended child of the
  // process that this table does not list. Only once this table adopted
  // orphans: any other table's would take another table's child's status.
  // Skipped while a spawn is in flight: a child that ended before it was
  // listed looks like an orphan.
  void ReapOrphans();
  // ReapOrphans at most once a second, from a second after orphans are
  // adopted. ChildSet::Run calls it after every child, so an orphan that
  // ends during the run does not stay a zombie until the run ends.
  void ReapOrphansNowAndThen();

  // A child listed after the stop gets SIGKILL from now on, not SIGTERM:
  // for Ctrl-\, before the stop is requested, and before any sweep of
  // SIGKILL, so that a spawn in flight that the sweep did not see is killed
  // as well.
  void KillFromNowOn() { stop_signal_ = SIGKILL; }
  // Sends `signal` to every process below this one that has not ended, all
  // read from /proc first; a pid reused since is never hit. SIGKILL calls
  // KillFromNowOn first.
  void SignalDescendants(int signal);
  // Whether any process below this one has not ended yet.
  bool DescendantsRunning() const;

 private:
  mutable std::mutex mutex_;
  std::set<pid_t> listed_;
  int spawns_in_flight_ = 0;
  std::atomic<int> stop_signal_{SIGTERM};
  const std::stop_token stop_;
  const PidfdOpen pidfd_open_;
  std::atomic<int64_t> next_orphan_pass_ms_{0};  // 0 until orphans are adopted
};

// The signals that end an installation: Ctrl-C, kill's default, a dropped
// session and Ctrl-\. The run's watch takes them on a signalfd; every child
// starts with them at their default action. The one list of them.
inline constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// kEndingSignals as a set.
sigset_t EndingSignals();

}  // namespace packager
