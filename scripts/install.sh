#!/usr/bin/env bash
# Brings a fresh Debian 12 to the state where Brindlex builds, runs and every test runs.
# Idempotent: packages already present are left alone, `npm ci` runs only when the lock changed.
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

# Build tools and native libraries, then what the tests drive for real.
PACKAGES=(
  build-essential cmake ninja-build pkg-config
  nlohmann-json3-dev libgtest-dev libgmock-dev
  libssl-dev libcurl4-openssl-dev libsodium-dev libre2-dev libbrotli-dev libarchive-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libsecret-1-dev
  nodejs npm
  git gh zsh python3 curl ca-certificates openssl minisign imagemagick
  xvfb xauth webkit2gtk-driver xdotool gnome-keyring dbus dbus-x11 iproute2 util-linux libsecret-tools
  vim
  libgit2-dev libicu-dev ripgrep libx11-dev libfontconfig-dev
  postgresql-15  # the database the Supabase migration comparison tests read, in a private namespace
  zip debootstrap bubblewrap default-jre-headless python3-venv python3-pip
  librsvg2-bin  # rsvg-convert: the electrical viewer's drawings rasterised beside kicad-cli's plots
)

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
    mirror=$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
    printf 'Types: deb\nURIs: %s\nSuites: bookworm-backports\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      "${mirror:-http://deb.debian.org/debian}" | $SUDO tee /etc/apt/sources.list.d/backports.sources >/dev/null
  fi
  echo "install: KiCad from bookworm-backports: ${kicad_missing[*]}"
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q -o DPkg::Lock::Timeout=600 -t bookworm-backports --no-install-recommends "${kicad_missing[@]}"
fi
# For the tests only: KiCad 10 from Debian's development suite in a root of its own (a few
# minutes, once; kept in the account's cache folder, see scripts/kicad10-root.sh).
account_home=$(getent passwd "$(id -u)" | cut -d: -f6)
$SUDO env BRINDLEX_KICAD10_ROOT="${BRINDLEX_KICAD10_ROOT:-$account_home/.cache/brindlex-tests/kicad10}" scripts/kicad10-root.sh

# npm folders, each exactly as locked: the interface, and the real agent command-line tools
# the tests drive against loopback mock model servers.
for dir in ui tests/agent-tools; do
  stamp=$dir/node_modules/.lock-stamp
  if [ ! -f "$stamp" ] || ! cmp -s "$dir/package-lock.json" "$stamp"; then
    (cd "$dir" && npm ci --no-audit --no-fund)
    cp "$dir/package-lock.json" "$stamp"
  fi
done
echo "install: done"
