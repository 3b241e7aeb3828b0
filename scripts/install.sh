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
  python3-venv python3-pip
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
