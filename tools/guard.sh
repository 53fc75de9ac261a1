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

# The guard's waiting, in Perl (perl-base, which every Debian system has):
# bash cannot take a flood of signals. A trap that arrives while bash runs
# a trap runs inside that one, so a flood nested them until bash overflowed
# its stack (SIGSEGV), even with each trap ignoring all three signals as its
# first command; and a trap that ran just before a `wait` began left the
# wait blocked with the signals ignored, until the body ended on its own.
# Perl's own handlers fail too ("Maximal count of pending signals (120)
# exceeded"). So the waiter blocks the three signals and looks every 0.1 s
# whether one is pending: a flood only sets the one pending bit. It starts
# the body, waits for its end or a signal, ends the body's group, runs the
# tear-down with the signals ignored, and exits with the status.
#   perl -e "$guard_waiter" ROOT WORK BODY...
read -r -d '' guard_waiter <<'PERL' || true
use strict;
use warnings;
use POSIX ();

my ($root, $work, @body) = @ARGV;
my @signals = (POSIX::SIGINT(), POSIX::SIGTERM(), POSIX::SIGHUP());
my @caught;
my $blocked = POSIX::SigSet->new;
for my $number (@signals) {
  # A signal ignored at the start stays ignored.
  my $now = POSIX::SigAction->new;
  POSIX::sigaction($number, undef, $now);
  next if $now->handler eq 'IGNORE';
  push @caught, $number;
  $blocked->addset($number);
}
POSIX::sigprocmask(POSIX::SIG_BLOCK(), $blocked);

my $body = fork;
die "guard: fork: $!\n" unless defined $body;
if ($body == 0) {
  POSIX::sigprocmask(POSIX::SIG_UNBLOCK(), $blocked);
  POSIX::setsid();
  $ENV{PACKAGER_GUARDED_WORK} = $work;
  { no warnings 'exec'; exec { $body[0] } @body; }
  POSIX::_exit(127);
}

# The body's end, as bash's wait gives it.
my $status;
sub reap {
  my ($flags) = @_;
  return 1 if defined $status;
  return 0 if waitpid($body, $flags) != $body;
  $status = POSIX::WIFSIGNALED($?) ? 128 + POSIX::WTERMSIG($?) : POSIX::WEXITSTATUS($?);
  return 1;
}
sub pending_signal {
  my $pending = POSIX::SigSet->new;
  POSIX::sigpending($pending);
  for my $number (@caught) { return $number if $pending->ismember($number); }
  return 0;
}
my $signal = 0;
until (($signal = pending_signal()) || reap(POSIX::WNOHANG())) {
  select(undef, undef, undef, 0.1);
}
# From here on nothing cuts the tear-down short, and what it starts
# ignores the signals too. Ignoring drops the pending ones.
for my $number (@caught) { POSIX::sigaction($number, POSIX::SigAction->new('IGNORE')); }
POSIX::sigprocmask(POSIX::SIG_UNBLOCK(), $blocked);
$status = 128 + $signal if $signal;

# A process of the body's group runs; a zombie that no reaper has taken
# yet does not count.
sub group_alive {
  for my $file (glob '/proc/[0-9]*/stat') {
    open(my $stat, '<', $file) or next;
    my $line = <$stat>;
    next unless defined $line && $line =~ /\) (\S) \S+ (\d+) /;
    return 1 if $2 == $body && $1 ne 'Z';
  }
  return 0;
}

# The body's whole group ends, whatever ended the body: after a signal the
# body itself may still run, and a body that ended on its own may have
# left processes of its group running. Five seconds for SIGTERM, then
# SIGKILL for whatever the body started and did not end.
kill 'TERM', -$body, $body;
for (1 .. 50) {
  reap(POSIX::WNOHANG());
  last unless group_alive();
  select(undef, undef, undef, 0.1);
}
kill 'KILL', -$body, $body;
reap(0);
system('bash', '-c', 'source "$1/tools/guard.sh" && guard_teardown "$1" "$2"', 'guard', $root, $work);
exit $status;
PERL

guard_work_dir() { # NAME ARGS...
  local name=$1
  shift
  if [ -n "${PACKAGER_GUARDED_WORK-}" ]; then
    work=$PACKAGER_GUARDED_WORK
    return 0
  fi
  local root
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  work=$(mktemp -d "${TMPDIR:-/tmp}/$name-XXXXXX")
  # This process becomes the waiter; the script runs again as the body.
  exec perl -e "$guard_waiter" "$root" "$work" "$BASH" "$0" "$@"
}
