#!/bin/sh
# Runs a command in a private network namespace with one address of its own, where a test may
# cut the path (CRIVANA_NETNS=1). Without the rights for that, the command runs as it is.
if unshare --net true 2>/dev/null; then
  exec unshare --net -- sh -c '
    set -e
    ip link set lo up
    # IPv4 only, so one rule cuts every path.
    echo 1 > /proc/sys/net/ipv6/conf/default/disable_ipv6
    ip link add crv0 type ifb
    ip addr add 10.201.0.1/24 dev crv0
    ip link set crv0 up
    # Local delivery moves behind a slot where a test can put a prohibit rule.
    ip rule del pref 0
    ip rule add pref 100 lookup local
    CRIVANA_NETNS=1 exec "$@"' sh "$@"
fi
exec "$@"
