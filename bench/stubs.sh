# Stub transports for fan-out scale runs, laid onto a simulated node: an ssh
# first on PATH and an rsync at /usr/bin/rsync, both the static program
# STUB (the build's fanout_stub), that answer after DELAY seconds (none by
# default) without touching the network. Peers whose address ends in ".13"
# fail, so a run shows both outcomes.
#   lay_stubs SIMCLUSTER DIR NODE STUB [DELAY]
lay_stubs() {
  local simcluster=$1 dir=$2 node=$3 stub=$4 delay=${5:-}
  "$simcluster" run "$dir" "$node" sh -c '
    mkdir -p /usr/local/bin
    rm -f /usr/local/bin/ssh /usr/bin/rsync /etc/fanout-stub-delay
    cat > /usr/local/bin/ssh
    chmod 0755 /usr/local/bin/ssh
    ln /usr/local/bin/ssh /usr/bin/rsync 2>/dev/null || cp /usr/local/bin/ssh /usr/bin/rsync
    if [ -n "$1" ]; then printf "%s\n" "$1" > /etc/fanout-stub-delay; fi' lay "$delay" <"$stub"
}

# A member file: this host (NODE) plus COUNT peers on loopback addresses
# that nothing ever contacts.
#   members_json NODE COUNT
members_json() {
  local node=$1 count=$2 i
  printf '{"nodelist": {"%s": {"id": 0, "online": 1, "ip": "127.0.0.1"}' "$node"
  for ((i = 1; i <= count; i++)); do
    printf ', "peer%d": {"id": %d, "online": 1, "ip": "127.254.%d.%d"}' "$i" "$i" $((i / 256)) $((i % 256))
  done
  printf '}}\n'
}
