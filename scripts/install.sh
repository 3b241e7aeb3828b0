#!/usr/bin/env bash
# Brings a Debian 12 to the state where Brindlex builds and runs (scripts/run.sh calls it so),
# and with --tests to the state where every test runs as well (scripts/test.sh).
# Idempotent: packages already present are left alone, `npm ci` runs only when the lock or the
# Node version changed.
#   scripts/install.sh [--tests]
set -euo pipefail
cd "$(dirname "$0")/.."

tests=false
case "$#:${1:-}" in
  0:) ;;
  1:--tests) tests=true ;;
  *) echo "usage: scripts/install.sh [--tests]" >&2; exit 2 ;;
esac

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

# What the app needs: the build tools and native libraries, Node (below), and the programs the
# app runs itself.
PACKAGES=(
  build-essential cmake ninja-build pkg-config
  nlohmann-json3-dev
  libssl-dev libcurl4-openssl-dev libsodium-dev libre2-dev libbrotli-dev libarchive-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libsecret-1-dev
  libgit2-dev libicu-dev libx11-dev libfontconfig-dev
  nodejs npm
  git gh curl ca-certificates openssl zip imagemagick python3
  zsh  # the terminals' shell when $SHELL names none
  python3-venv python3-pip  # the electrical router's own Python environment
  librsvg2-bin  # rsvg-convert: the app's icons, rendered from icons/icon.svg at build time
)
# What only the tests use (--tests).
TEST_PACKAGES=(
  libgtest-dev libgmock-dev
  xvfb xauth webkit2gtk-driver xdotool  # the real window, on a display of its own, driven
  gnome-keyring dbus dbus-x11 libsecret-tools  # a keyring for the sign-in tests
  iproute2 util-linux  # the loopback networks and mount namespaces of the mocks
  postgresql-15  # the database the Supabase migration comparison tests read, in a private namespace
  debootstrap bubblewrap  # the KiCad 10 root (below) and its sandbox
  minisign  # update signing keys made by the tests
  vim ripgrep  # a full-screen program in the terminal tests; the file index benchmark's yardstick
  metacity desktop-file-utils x11-utils  # the window tests' window manager, desktop-file-validate, xprop
)
if $tests; then PACKAGES+=("${TEST_PACKAGES[@]}"); fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node and npm may come from elsewhere than Debian (this machine ships its own): keep them.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do case "$p" in nodejs|npm) ;; *) filtered+=("$p") ;; esac; done
  missing=("${filtered[@]}")
fi
if [ "${#missing[@]}" -gt 0 ]; then
  echo "install: apt packages: ${missing[*]}"
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q -o DPkg::Lock::Timeout=600 --no-install-recommends "${missing[@]}"
fi

# KiCad 9 from bookworm-backports: Debian 12's default sources lack that suite, and its packages
# sit at pin 100, so without -t apt would pick bookworm's 6.0.11, which has no kicad-cli. The 3D
# models (kicad-packages3d, 4.7 GB) are left out.
KICAD_PACKAGES=(kicad kicad-demos kicad-symbols kicad-footprints)
kicad_missing=()
for p in "${KICAD_PACKAGES[@]}"; do
  version=$(dpkg-query -W -f='${Status} ${Version}' "$p" 2>/dev/null || true)
  case "$version" in "install ok installed 9."*) ;; *) kicad_missing+=("$p") ;; esac
done
if [ "${#kicad_missing[@]}" -gt 0 ]; then
  if ! grep -rqs '^Suites:.*bookworm-backports' /etc/apt/sources.list.d/ &&
     ! grep -qs '^deb .* bookworm-backports' /etc/apt/sources.list /etc/apt/sources.list.d/*.list; then
    # From the mirror the machine's own sources use (it stops here with a message when none).
    mirror=$(scripts/debian_mirror.sh)
    printf 'Types: deb\nURIs: %s\nSuites: bookworm-backports\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      "$mirror" | $SUDO tee /etc/apt/sources.list.d/backports.sources >/dev/null
  fi
  echo "install: KiCad from bookworm-backports: ${kicad_missing[*]}"
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q -o DPkg::Lock::Timeout=600 -t bookworm-backports --no-install-recommends "${kicad_missing[@]}"
fi
# For the tests only: KiCad 10 from Debian's development suite in a root of its own (a few
# minutes, once; kept in the account's cache folder, see scripts/kicad10-root.sh).
if $tests; then
  account_home=$(getent passwd "$(id -u)" | cut -d: -f6)
  $SUDO env BRINDLEX_KICAD10_ROOT="${BRINDLEX_KICAD10_ROOT:-$account_home/.cache/brindlex-tests/kicad10}" scripts/kicad10-root.sh
fi

# Node for the locked packages. Debian 12's own nodejs (18.x) is older than the interface's
# build tools accept (the "engines" of ui/package.json): then a pinned Node from the npm
# registry's node-linux-<arch> package, checked against the digest below, goes into .tools/ of
# this checkout, and the npm runs here, the build and the tests use it (scripts/with_node.sh,
# the tests' PATH). A Node on PATH that fits is used as it is, and the pinned one is set aside.
NODE_PINNED=22.24.0
declare -A NODE_DIGESTS=(
  [x64]=sha512-vZYPlB3Ivt4JXaj4/JyQy3FOgL8BrEwEoNMhjDA5NgzfkuuoYq3alI41jqdAMjOXbTp1Uc4mLtkU4YJFeVkKIw==
  [arm64]=sha512-+QnrFxw9BR1/ucZqYz0vDhgTJ3twG6NC0w3zzOVRdeJvSGgE09t+FWRzTz2IRL2eNUkYx22WFoA28DKqe9mLHg==
)
version_at_least() {  # A B: true when version A >= version B
  local IFS=. i
  local -a a=($1) b=($2)
  for i in 0 1 2; do
    if [ "${a[i]:-0}" -gt "${b[i]:-0}" ]; then return 0; fi
    if [ "${a[i]:-0}" -lt "${b[i]:-0}" ]; then return 1; fi
  done
}
node_fits() {  # VERSION RANGE: the range's alternatives are "^X.Y.Z" and ">=X.Y.Z", joined by "||"
  local version=${1#v} alternative base
  version=${version%%-*}
  local -a alternatives
  IFS='|' read -ra alternatives <<< "${2//||/|}"
  for alternative in "${alternatives[@]}"; do
    alternative=${alternative// /}
    case $alternative in
      '^'*) base=${alternative#^}
            [ "${version%%.*}" = "${base%%.*}" ] && version_at_least "$version" "$base" && return 0 ;;
      '>='*) version_at_least "$version" "${alternative#>=}" && return 0 ;;
    esac
  done
  return 1
}
node_range=$(python3 -c 'import json; print(json.load(open("ui/package.json"))["engines"]["node"])')
tools_node=$PWD/.tools/node
system_path=$(printf %s "$PATH" | tr ':' '\n' | { grep -vxF "$tools_node/bin" || true; } | paste -sd: -)
system_node=$(PATH=$system_path command -v node || true)
system_version=$([ -n "$system_node" ] && "$system_node" --version 2>/dev/null || true)
if [ -n "$system_version" ] && node_fits "$system_version" "$node_range"; then
  rm -f "$tools_node"
else
  case "$(uname -m)" in x86_64) node_arch=x64 ;; aarch64) node_arch=arm64 ;; *) node_arch="" ;; esac
  if [ -z "$node_arch" ]; then
    echo "install: Node ${system_version:-(none)} does not fit \"$node_range\"; install a Node that does on PATH" >&2
    exit 1
  fi
  pinned=$PWD/.tools/node-v$NODE_PINNED-$node_arch
  if [ ! -x "$pinned/bin/node" ]; then
    echo "install: Node ${system_version:-(none)} does not fit \"$node_range\": Node $NODE_PINNED from the npm registry into .tools/"
    download=$(mktemp -d)
    (cd "$download" && npm pack --loglevel=error "node-linux-$node_arch@$NODE_PINNED" >/dev/null)
    digest="sha512-$(openssl dgst -sha512 -binary "$download/node-linux-$node_arch-$NODE_PINNED.tgz" | base64 -w0)"
    if [ "$digest" != "${NODE_DIGESTS[$node_arch]}" ]; then
      echo "install: node-linux-$node_arch@$NODE_PINNED is not the package this script knows ($digest)" >&2
      rm -rf "$download"
      exit 1
    fi
    mkdir -p "$download/node"
    tar -xzf "$download/node-linux-$node_arch-$NODE_PINNED.tgz" -C "$download/node" --strip-components=1
    rm -rf "$pinned"
    mkdir -p .tools
    mv "$download/node" "$pinned"
    rm -rf "$download"
  fi
  ln -sfn "$(basename "$pinned")" "$tools_node"
  export PATH="$tools_node/bin:$system_path"
fi

# npm folders, each exactly as locked for the Node that runs them (npm leaves out the native
# parts a Node does not fit, such as the build tools' binding under Node 18): the interface,
# and for the tests the real agent command-line tools they drive against loopback mock model
# servers.
npm_dirs=(ui)
if $tests; then npm_dirs+=(tests/agent-tools); fi
node_version=$(node --version)
for dir in "${npm_dirs[@]}"; do
  stamp=$dir/node_modules/.lock-stamp
  if [ ! -f "$stamp" ] || ! cmp -s <(cat "$dir/package-lock.json"; echo "node $node_version") "$stamp"; then
    (cd "$dir" && npm ci --no-audit --no-fund)
    { cat "$dir/package-lock.json"; echo "node $node_version"; } > "$stamp"
  fi
done
echo "install: done"
