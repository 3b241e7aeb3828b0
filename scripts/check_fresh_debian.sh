#!/usr/bin/env bash
# Checks that a plain Debian 12 gets from this checkout what each set-up command promises, each
# in a fresh bookworm root made with debootstrap from the machine's own Debian mirror (its apt
# sources, scripts/debian_mirror.sh), as root and as CI runs (CI=true, no standard input):
#   app    scripts/install.sh installs the app's set and nothing only the tests use, then
#          scripts/run.sh builds the app, which starts and shows its window on an Xvfb the
#          check brings in itself; the executable carries none of the tests' hooks;
#   tests  scripts/install.sh --tests, then scripts/test.sh builds the test build and runs every
#          test that needs no window (the window tests and the benchmarks are left out).
# Prints how long each step took and the disk each root uses. CI does not run it; run it before
# landing changes to what a new machine needs (install script, build, Node, test tools).
#   scripts/check_fresh_debian.sh [app] [tests]      default: both, app first
# The roots are ${BRINDLEX_FRESH_ROOT:-~/.cache/brindlex-fresh-root}-app and -tests, made anew
# on each run (only a folder this script made is removed); their mounts live in mount namespaces
# of their own, so nothing stays mounted when the script ends. BRINDLEX_FRESH_JOBS=N keeps the
# roots' work on N processors (the scripts inside build with as many jobs as they see).
# Needs root, debootstrap, and the network to the Debian mirror and to the npm registry.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
base=$(realpath -m "${BRINDLEX_FRESH_ROOT:-${XDG_CACHE_HOME:-$HOME/.cache}/brindlex-fresh-root}")
mark=.brindlex-fresh-root
paths=("$@")
[ "${#paths[@]}" -gt 0 ] || paths=(app tests)
for path in "${paths[@]}"; do
    case $path in app | tests) ;; *) echo "usage: scripts/check_fresh_debian.sh [app] [tests]" >&2; exit 2 ;; esac
done

[ "$(id -u)" = 0 ] || { echo "check_fresh_debian: run as root (debootstrap, chroot and mounts need it)" >&2; exit 1; }
command -v debootstrap >/dev/null || { echo "check_fresh_debian: debootstrap is missing (apt-get install debootstrap)" >&2; exit 1; }
mirror=$("$repo/scripts/debian_mirror.sh")
cpus=()
if [ -n "${BRINDLEX_FRESH_JOBS:-}" ]; then cpus=(taskset -c "0-$((BRINDLEX_FRESH_JOBS - 1))"); fi

times=()
step() {  # NAME COMMAND...: runs the command and notes its time; answers its status
    local name=$1 start=$SECONDS status=0
    shift
    echo "== $name"
    "$@" || status=$?
    times+=("$(printf '%-20s %3d min %02d s%s' "$name" $(((SECONDS - start) / 60)) $(((SECONDS - start) % 60)) \
        "$([ $status = 0 ] || echo "  (failed: $status)")")")
    return $status
}
report() {
    echo "== times${BRINDLEX_FRESH_JOBS:+ ($BRINDLEX_FRESH_JOBS processors)} and disk"
    printf '%s\n' "${times[@]}"
}
trap report EXIT

# A plain Debian 12's sources as this machine has them, without the backports suite that the
# install script adds itself: deb822 stanzas and one-line entries naming it are left out.
copy_sources() {  # ROOT
    local file kept
    rm -f "$1/etc/apt/sources.list"
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        case $file in
            *.sources) kept=$(awk 'BEGIN { RS = ""; ORS = "\n\n" } !/(^|\n)Suites:[^\n]*-backports/' "$file") ;;
            *) kept=$(grep -v -- '^[^#]*-backports' "$file" || true) ;;
        esac
        if grep -q '[^[:space:]]' <<<"$kept"; then printf '%s\n' "$kept" >"$1$file"; fi
    done
}

make_root() {  # ROOT
    local root=$1
    if [ -e "$root" ]; then
        [ -f "$root/$mark" ] || { echo "check_fresh_debian: $root exists and was not made by this script" >&2; return 1; }
        if awk -v r="$root/" 'index($2 "/", r) == 1 { found = 1 } END { exit !found }' /proc/mounts; then
            echo "check_fresh_debian: something is mounted below $root: unmount it first" >&2
            return 1
        fi
        rm -rf --one-file-system "$root"
    fi
    # Called where a failure does not end the script: each step answers for itself.
    mkdir -p "$root" && touch "$root/$mark" || return
    debootstrap --variant=minbase bookworm "$root" "$mirror" || return
    copy_sources "$root" || return
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    # What Debian's installer writes and debootstrap does not.
    printf '127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' > "$root/etc/hosts"
    # A machine whose network inspects TLS through a proxy of its own trusts that proxy's CAs
    # (added in /usr/local/share/ca-certificates): the root gets them too, so Debian's
    # ca-certificates adds them when the install script installs it, and Node (whose own store
    # lacks them) reads them through NODE_EXTRA_CA_CERTS. A machine without such CAs adds nothing.
    if compgen -G "/usr/local/share/ca-certificates/*.crt" >/dev/null; then
        mkdir -p "$root/usr/local/share/ca-certificates"
        cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/"
    fi
    git clone -q --no-checkout --no-hardlinks "$repo" "$root/root/brindlex" || return
    git -C "$root/root/brindlex" checkout -q --detach "$(git -C "$repo" rev-parse HEAD)" || return
    echo "checking $(git -C "$repo" log -1 --format='%h %s') in $root"
}

# Inside: the root bind-mounted on itself (bubblewrap, which the web views' sandbox and the test
# roots use, needs / to be a mount point), the kernel's file systems, then the phase's commands.
inside() {  # ROOT COMMANDS: runs the commands in the root's checkout
    local root=$1 status=0 extra_cas=""
    if compgen -G "$root/usr/local/share/ca-certificates/*.crt" >/dev/null; then
        extra_cas=NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt
    fi
    "${cpus[@]}" unshare --mount --propagation private -- /bin/bash -euo pipefail -c '
        root=$1 commands=$2 extra_cas=$3
        mount --bind "$root" "$root"
        mount -t proc proc "$root/proc"
        mount --rbind /sys "$root/sys"
        mount --rbind /dev "$root/dev"
        mount -t tmpfs -o mode=0755 run "$root/run"
        exec chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 CI=true TERM=dumb $extra_cas \
            PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
            /bin/bash -euo pipefail -c "cd /root/brindlex; $commands" </dev/null
    ' inside "$root" "$2" "$extra_cas" || status=$?
    # What the phase left running in the root (a daemon a test started) ends with the phase.
    local proc
    for proc in /proc/[0-9]*; do
        [ "$(readlink "$proc/root" 2>/dev/null)" = "$root" ] && kill -9 "${proc#/proc/}" 2>/dev/null || true
    done
    return $status
}

disk() {  # NAME ROOT: notes the disk the root uses, and its largest parts
    local total part line=""
    total=$(du -sxm "$2" | cut -f1)
    for part in usr var/cache/apt root/brindlex/build root/brindlex/build-tests root/brindlex/ui/node_modules \
        root/brindlex/tests/agent-tools/node_modules root/.cache/brindlex-tests/kicad10; do
        [ -d "$2/$part" ] && line+="$(printf ', %s %s MB' "/$part" "$(du -sxm "$2/$part" | cut -f1)")"
    done
    times+=("$(printf '%-20s %6s MB%s' "$1 disk" "$total" "$line")")
}

# The app's path. What only the tests bring, and Java (optional, for a Freerouting JAR the user
# brings), must not be installed; the window must show with text on it (more than a handful of
# colours: the backdrop alone is one).
check_app() {
    local root=$base-app
    step "app: debootstrap" make_root "$root" || return
    step "app: install" inside "$root" "scripts/install.sh" || return
    step "app: nothing of tests" inside "$root" '
        extra=""
        for p in xvfb webkit2gtk-driver xdotool gnome-keyring postgresql-15 debootstrap libgtest-dev minisign; do
            dpkg-query -W -f="\${Status}" "$p" 2>/dev/null | grep -q "install ok installed" && extra+=" $p"
        done
        command -v java >/dev/null && extra+=" java"
        [ ! -e /root/.cache/brindlex-tests ] || extra+=" the KiCad 10 root"
        [ ! -e tests/agent-tools/node_modules ] || extra+=" tests/agent-tools/node_modules"
        [ -z "$extra" ] || { echo "the app set brought what only the tests use:$extra"; exit 1; }
        echo "none of the tests set"' || return
    step "app: Xvfb (check's)" inside "$root" \
        "apt-get install -y -q -o DPkg::Lock::Timeout=600 --no-install-recommends xvfb xauth x11-utils >/dev/null" || return
    # run.sh finds everything installed, builds and starts the app; the step ends when its window
    # shows text (or two minutes after the window appeared without it).
    step "app: run.sh to window" inside "$root" '
        mkdir -p -m 0700 /tmp/runtime
        Xvfb :71 -screen 0 1440x900x24 -nolisten tcp >/tmp/xvfb.log 2>&1 &
        export DISPLAY=:71 XDG_RUNTIME_DIR=/tmp/runtime NO_AT_BRIDGE=1 GDK_BACKEND=x11 SHELL=/bin/bash
        scripts/run.sh >/tmp/run.log 2>&1 &
        run=$!
        colours=0 shown=""
        while kill -0 $run 2>/dev/null; do
            windows=$(xwininfo -root -tree 2>/dev/null || true)
            if grep -q "\"Brindlex\"" <<<"$windows"; then
                shown=${shown:-$SECONDS}
                import -window root /tmp/window.png 2>/dev/null || true
                colours=$(identify -format %k /tmp/window.png 2>/dev/null || echo 0)
                [ "$colours" -le 16 ] || break
                [ $((SECONDS - shown)) -lt 120 ] || break
            fi
            sleep 2
        done
        if ! kill -0 $run 2>/dev/null; then
            echo "run.sh ended before the window showed text:"; tail -40 /tmp/run.log; exit 1
        fi
        kill $run
        [ "$colours" -gt 16 ] || { echo "the window showed no text in two minutes ($colours colours)"; tail -40 /tmp/run.log; exit 1; }
        echo "the window shows, $colours colours on the screen"' || return
    step "app: no test hooks" inside "$root" "python3 -B tests/lib/test_hooks_check.py --sources . --app build/brindlex" || return
    disk "app root" "$root"
}

check_tests() {
    local root=$base-tests
    step "tests: debootstrap" make_root "$root" || return
    step "tests: install" inside "$root" "scripts/install.sh --tests" || return
    step "tests: build" inside "$root" "scripts/test.sh -N >/dev/null" || return
    # The tests that hold the real window (the window tests and the benchmarks) are left out.
    local status=0
    step "tests: run" inside "$root" "scripts/test.sh -E '^(e2e|bench)_'" || status=$?
    disk "tests root" "$root"
    return $status
}

failed=0
for path in "${paths[@]}"; do
    "check_$path" || failed=1
done
exit $failed
