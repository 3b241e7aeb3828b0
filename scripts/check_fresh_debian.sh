#!/usr/bin/env bash
# Checks that a plain Debian 12 builds Brindlex and passes its tests: makes a fresh bookworm root
# with debootstrap from Debian's own sources (this machine's debian.sources, nothing else),
# clones this checkout's HEAD into it and runs there, as root and as CI does (CI=true, no
# standard input), the install script, the build and every test that needs no window. Prints
# how long each step took. CI does not run it; run it before landing changes to what a new
# machine needs (install script, build, Node, test tools).
#   scripts/check_fresh_debian.sh [ROOT]    default ROOT: ~/.cache/brindlex-fresh-root
# Needs root, debootstrap, and the network to Debian's mirror and to the npm registry. The root
# is made anew on each run (only a folder this script made is removed); its mounts live in a
# mount namespace of their own, so nothing stays mounted when the script ends.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
root=$(realpath -m "${1:-${XDG_CACHE_HOME:-$HOME/.cache}/brindlex-fresh-root}")
jobs=${BRINDLEX_FRESH_JOBS:-8}
mark=.brindlex-fresh-root

[ "$(id -u)" = 0 ] || { echo "check_fresh_debian: run as root (debootstrap, chroot and mounts need it)" >&2; exit 1; }
command -v debootstrap >/dev/null || { echo "check_fresh_debian: debootstrap is missing (apt-get install debootstrap)" >&2; exit 1; }
sources=/etc/apt/sources.list.d/debian.sources
[ -f "$sources" ] || { echo "check_fresh_debian: $sources is missing: Debian's sources are read from it" >&2; exit 1; }
mirror=$(awk '/^URIs:/ { print $2; exit }' "$sources")

if [ -e "$root" ]; then
    [ -f "$root/$mark" ] || { echo "check_fresh_debian: $root exists and was not made by this script" >&2; exit 1; }
    if awk -v r="$root/" 'index($2 "/", r) == 1 { found = 1 } END { exit !found }' /proc/mounts; then
        echo "check_fresh_debian: something is mounted below $root: unmount it first" >&2
        exit 1
    fi
    rm -rf --one-file-system "$root"
fi
mkdir -p "$root"
touch "$root/$mark"

step() {  # NAME COMMAND...: runs the command and reports its time; answers its status
    local name=$1 start=$SECONDS status=0
    shift
    echo "== $name"
    "$@" || status=$?
    times+=("$(printf '%-12s %3d min %02d s%s' "$name" $(((SECONDS - start) / 60)) $(((SECONDS - start) % 60)) \
        "$([ $status = 0 ] || echo "  (failed: $status)")")")
    return $status
}
times=()
report() {
    echo "== times ($jobs jobs)"
    printf '%s\n' "${times[@]}"
}
trap report EXIT

step debootstrap debootstrap --variant=minbase bookworm "$root" "$mirror"
# A plain Debian 12's sources: bookworm, its updates and security, as this machine has them.
rm -f "$root/etc/apt/sources.list"
cp "$sources" "$root/etc/apt/sources.list.d/debian.sources"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# What Debian's installer writes and debootstrap does not.
printf '127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' > "$root/etc/hosts"
# A machine whose network inspects TLS through a proxy of its own trusts that proxy's CAs
# (added in /usr/local/share/ca-certificates): the root gets them too, so Debian's
# ca-certificates adds them when the install script installs it, and Node (whose own store
# lacks them) reads them through NODE_EXTRA_CA_CERTS. A machine without such CAs adds nothing.
extra_cas=""
if compgen -G "/usr/local/share/ca-certificates/*.crt" >/dev/null; then
    mkdir -p "$root/usr/local/share/ca-certificates"
    cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/"
    extra_cas=NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt
fi
git clone -q --no-checkout --no-hardlinks "$repo" "$root/root/brindlex"
git -C "$root/root/brindlex" checkout -q --detach "$(git -C "$repo" rev-parse HEAD)"
echo "checking $(git -C "$repo" log -1 --format='%h %s')"

# Inside: the root bind-mounted on itself (bubblewrap, which the web views' sandbox and the test
# roots use, needs / to be a mount point), the kernel's file systems, then one phase per step.
inside() {  # PHASE: runs one phase of the check in the root
    unshare --mount --propagation private -- /bin/bash -euo pipefail -c '
        root=$1 phase=$2 jobs=$3 extra_cas=$4
        mount --bind "$root" "$root"
        mount -t proc proc "$root/proc"
        mount --rbind /sys "$root/sys"
        mount --rbind /dev "$root/dev"
        mount -t tmpfs -o mode=0755 run "$root/run"
        exec chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 CI=true TERM=dumb $extra_cas \
            PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
            /bin/bash -euo pipefail -c "cd /root/brindlex; $phase" </dev/null
    ' inside "$root" "$1" "$jobs" "$extra_cas"
    local status=$?
    # What the phase left running in the root (a daemon a test started) ends with the phase.
    local proc
    for proc in /proc/[0-9]*; do
        [ "$(readlink "$proc/root" 2>/dev/null)" = "$root" ] && kill -9 "${proc#/proc/}" 2>/dev/null || true
    done
    return $status
}
step install inside "scripts/install.sh && echo \"node for the build and the tests: \$(scripts/with_node.sh node --version)\""
step build inside "cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo && cmake --build build -j$jobs"
# The tests that hold the real window (the window tests and the benchmarks) are left out.
step tests inside "cd build && ctest -E '^(e2e|bench)_' -j$jobs --timeout 900 --output-on-failure"
