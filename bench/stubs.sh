# Stub transports for fan-out scale runs, laid onto a simulated node: an ssh
# first on PATH and an rsync at /usr/bin/rsync that answer, after DELAY
# seconds (none by default), without touching the network. Peers whose
# address ends in ".13" fail, so a run shows both outcomes.
#   lay_stubs SIMCLUSTER DIR NODE [DELAY]
lay_stubs() {
  local simcluster=$1 dir=$2 node=$3 delay=${4:-}
  local wait=""
  [ -n "$delay" ] && wait="sleep $delay"
  "$simcluster" run "$dir" "$node" sh -c '
    mkdir -p /usr/local/bin
    cat > /usr/local/bin/ssh <<STUB
#!/bin/sh
$1
case "\$1" in *.13) echo "stub: \$1 is unreachable" >&2; exit 255 ;; esac
exit 0
STUB
    rm -f /usr/bin/rsync
    printf "#!/bin/sh\n%s\nexit 0\n" "$1" > /usr/bin/rsync
    chmod 0755 /usr/local/bin/ssh /usr/bin/rsync' lay "$wait"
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
