# Sourced by the project's scripts that bring up simulated clusters and start
# long runs on them (the demo and the benchmarks). A shell that waits for a
# foreground command runs its traps only once that command has ended, so a
# script ended by a signal during a long run could leave its clusters, their
# sshd listeners and its work folder behind.
#
# guard_work_dir makes the script run twice: this process becomes a guard
# that only waits, and the script runs again as its body, in a session and
# process group of its own, with the work folder the guard made. Whatever
# ends the body (its own end, an error, or SIGINT, SIGTERM or SIGHUP to the
# guard, in any phase), the guard then ends the body's whole process group
# (SIGTERM, SIGKILL five seconds later), takes down every simulated cluster
# under the work folder, ends a tmux session the body named in it, removes
# the accounting groups it lists in cgroups, and removes the folder. The
# guard exits with the body's status, or 128 plus the signal's number.
#
#   source tools/guard.sh
#   guard_work_dir NAME "$@"    # in the body: sets $work, an empty folder
#                               # under ${TMPDIR:-/tmp} named NAME-XXXXXX

guard_teardown() { # ROOT WORK
  local root=$1 work=$2 block
  [ -d "$work" ] || return 0
  # A simulated cluster's folder holds its address block's number.
  while IFS= read -r block; do
    "$root/cluster/simcluster" down "$(dirname "$block")" >/dev/null 2>&1 || true
  done < <(find "$work" -maxdepth 3 -name block -type f 2>/dev/null)
  if [ -f "$work/tmux-session" ] && command -v tmux >/dev/null; then
    tmux kill-session -t "$(cat "$work/tmux-session")" 2>/dev/null || true
  fi
  # Accounting groups the body made (one path a line), empty by now.
  if [ -f "$work/cgroups" ]; then
    while IFS= read -r group; do rmdir "$group" 2>/dev/null || true; done < "$work/cgroups"
  fi
  rm -rf "$work"
}

# A process of group GROUP runs; a zombie that no reaper has taken yet does
# not count.
group_alive() { # GROUP
  ps -e -o pgid=,stat= | awk -v group="$1" '$1 == group && $2 !~ /^Z/ { found = 1 } END { exit !found }'
}

guard_work_dir() { # NAME ARGS...
  local name=$1
  shift
  if [ -n "${PACKAGER_GUARDED_WORK-}" ]; then
    work=$PACKAGER_GUARDED_WORK
    return 0
  fi
  local root body status tenths signal=""
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  work=$(mktemp -d "${TMPDIR:-/tmp}/$name-XXXXXX")
  # Until the signals are ignored below, the guard expands no command
  # substitution: bash parses a $( ) when it expands it, and a trap that
  # runs in the middle of that parse fails ("trap: line 2: unexpected EOF
  # while looking for matching `)'") and ends the guard with status 2,
  # leaving the body and its clusters running. So each trap records its
  # signal's number itself. And each first ignores all three: bash runs a
  # trap that arrives while it runs a trap inside that one, so a flood of
  # signals on a machine with processors to spare nested the traps until
  # bash overflowed its stack (SIGSEGV, 26,000 frames deep), leaving the
  # body running.
  trap 'trap "" INT TERM HUP; signal=2' INT
  trap 'trap "" INT TERM HUP; signal=15' TERM
  trap 'trap "" INT TERM HUP; signal=1' HUP
  PACKAGER_GUARDED_WORK=$work setsid "$BASH" "$0" "$@" &
  body=$!
  # wait returns early when a trapped signal arrives; one that came before
  # it leaves nothing to wait for. The calling script may run under set -e:
  # no failing status may end the guard early.
  status=0
  [ -n "$signal" ] || wait "$body" || status=$?
  # From here on the guard only tears down, and nothing may cut that short:
  # a second Ctrl-C, timeout(1)'s second TERM, make passing one on. A
  # signal that bash traps while it waits for a command of its own is also
  # where it goes wrong (a flood of SIGINT left it re-sending SIGINT to
  # itself for good), so further signals are ignored (a trap that ran has
  # done so already), and what the guard starts from here ignores them too.
  trap '' INT TERM HUP
  [ -z "$signal" ] || status=$((128 + signal))
  # The body's whole group ends, whatever ended the body: after a signal
  # the body itself may still run, and a body that ended on its own may
  # have left processes of its group running. Five seconds for SIGTERM,
  # then SIGKILL for whatever the body started and did not end.
  kill -TERM -- "-$body" 2>/dev/null || true
  for ((tenths = 0; tenths < 50; tenths++)); do
    group_alive "$body" || break
    sleep 0.1
  done
  kill -KILL -- "-$body" 2>/dev/null || true
  wait "$body" 2>/dev/null || true
  guard_teardown "$root" "$work"
  exit "$status"
}
