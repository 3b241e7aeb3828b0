#!/bin/sh
# Runs a command in network and mount namespaces of its own: only loopback up, /etc/hosts naming
# the given hosts as 127.0.0.1 and, with --ca, a test certificate added to the system's CA bundle
# (both bind-mounted, so nothing outside the namespace changes). Programs inside reach real host
# names (github.com) on servers the test runs on loopback, and nothing else.
#   loopback_hosts.sh [--ca CERT] HOST... -- COMMAND [ARG...]
# Exit status 125 with a reason on standard error when namespaces are not available here.
set -eu
if [ "${1:-}" = "--inside" ]; then
    shift
    ca=$1 hosts=$2
    shift 2
    ip link set lo up
    # With loopback's one address alone the web view fails every request to these hosts at once
    # (measured; curl and libsoup on their own get through): a second address on lo mends it.
    ip addr add 127.0.0.2/8 dev lo
    # The files live on a tmpfs of this namespace: nothing is left behind, and a nested use can
    # mount over them again.
    work=$(mktemp -d)
    mount -t tmpfs -o size=4m,mode=0755 loopback-hosts "$work"
    printf '127.0.0.1 localhost %s\n::1 localhost\n' "$hosts" > "$work/hosts"
    mount --bind "$work/hosts" /etc/hosts
    if [ -n "$ca" ]; then
        bundle=/etc/ssl/certs/ca-certificates.crt
        cat "$bundle" "$ca" > "$work/ca.crt"
        mount --bind "$work/ca.crt" "$bundle"
    fi
    umount -l "$work"  # the bind mounts keep the tmpfs alive
    # Display servers started here keep their sockets to this namespace (see agent_support.py).
    mkdir -p /tmp/.X11-unix
    mount -t tmpfs -o mode=1777 loopback-x11 /tmp/.X11-unix
    rmdir "$work"
    exec "$@"
fi

ca=""
hosts=""
while [ $# -gt 0 ]; do
    case "$1" in
        --ca) ca=$(realpath "$2"); shift 2 ;;
        --) shift; break ;;
        *) hosts="$hosts $1"; shift ;;
    esac
done
[ $# -gt 0 ] || { echo "loopback_hosts.sh: no command given" >&2; exit 2; }
flags="-mn"
[ "$(id -u)" = 0 ] || flags="-rmn"  # a user namespace lets anyone mount inside
if ! reason=$(unshare $flags true 2>&1); then
    echo "network namespaces are not available here (unshare $flags: $reason)" >&2
    exit 125
fi
exec unshare $flags -- /bin/sh "$0" --inside "$ca" "${hosts# }" "$@"
