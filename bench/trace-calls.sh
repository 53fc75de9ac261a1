#!/bin/bash
# Laid onto a simulated node by bench/real_peers.sh with TRACE set: wraps the
# node's ssh (first on PATH) and /usr/bin/rsync so that every call appends
# "PROGRAM START END STATUS TARGET..." (seconds since the epoch) to
# /tmp/trace, to see which calls pass rsync's time-out and when.
set -e
mkdir -p /usr/local/bin
cat > /usr/local/bin/ssh <<'WRAPPER'
#!/bin/bash
s=$(date +%s.%N)
/usr/bin/ssh "$@"; rc=$?
echo "ssh $s $(date +%s.%N) $rc ${*: -2:1} ${*: -1}" | cut -c1-200 >> /tmp/trace
exit $rc
WRAPPER
mv /usr/bin/rsync /usr/bin/rsync.real
cat > /usr/bin/rsync <<'WRAPPER'
#!/bin/bash
s=$(date +%s.%N)
/usr/bin/rsync.real "$@"; rc=$?
echo "rsync $s $(date +%s.%N) $rc ${*: -1}" >> /tmp/trace
exit $rc
WRAPPER
chmod 755 /usr/local/bin/ssh /usr/bin/rsync
