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
# under the work folder, ends a tmux session the body named in it, and
# removes the folder. The guard exits with the body's status, or 128 plus
# the signal's number.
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
  rm -rf "$work"
}

guard_work_dir() { # NAME ARGS...
  local name=$1
  shift
  if [ -n "${PACKAGER_GUARDED_WORK-}" ]; then
    work=$PACKAGER_GUARDED_WORK
    return 0
  fi
  local root body status killer signal=""
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  work=$(mktemp -d "${TMPDIR:-/tmp}/$name-XXXXXX")
  trap 'signal=INT' INT
  trap 'signal=TERM' TERM
  trap 'signal=HUP' HUP
  PACKAGER_GUARDED_WORK=$work setsid "$BASH" "$0" "$@" &
  body=$!
  # wait returns early when a trapped signal arrives. The calling script
  # may run under set -e: no failing status may end the guard early.
  status=0
  wait "$body" || status=$?
  if [ -n "$signal" ]; then
    kill -TERM -- "-$body" 2>/dev/null || true
    (sleep 5; kill -KILL -- "-$body" 2>/dev/null) &
    killer=$!
    while kill -0 "$body" 2>/dev/null; do wait "$body" 2>/dev/null || true; done
    kill "$killer" 2>/dev/null || true
    wait "$killer" 2>/dev/null || true
    # Whatever the body started and its own clean-up did not end.
    kill -KILL -- "-$body" 2>/dev/null || true
    status=$((128 + $(kill -l "$signal")))
  fi
  trap '' INT TERM HUP
  guard_teardown "$root" "$work"
  exit "$status"
}
