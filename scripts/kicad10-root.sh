#!/usr/bin/env bash
# Makes, once, the KiCad 10 root the tests run kicad-cli in (through bubblewrap, see
# tests/support/kicad10.sh): Debian's development suite in a minimal debootstrap with kicad, its
# symbols and footprints, and an empty 3D model folder. Debian 12 itself has KiCad 9 only.
#
# Kept when present. Made in a folder beside the root and renamed only once its kicad-cli says
# 10.x, so a broken or interrupted run never leaves something that looks like a root. The
# package versions are noted beside it (sid moves: another day may bring another 10.x).
#
#   scripts/kicad10-root.sh            # as root (debootstrap and chroot need it)
#   BRINDLEX_KICAD10_ROOT=/elsewhere scripts/kicad10-root.sh
set -euo pipefail

# The account's own cache folder (not $HOME, which tests point elsewhere); the tests' wrapper
# (tests/support/kicad10.sh) looks in the same place.
account_home=$(getent passwd "$(id -u)" | cut -d: -f6)
root=${BRINDLEX_KICAD10_ROOT:-$account_home/.cache/brindlex-tests/kicad10}
versions=$root.versions

if [ -x "$root/usr/bin/kicad-cli" ] && [ -f "$versions" ]; then
  echo "kicad10-root: kept $root ($(grep '^kicad\s' "$versions" | cut -f2))"
  exit 0
fi
if [ "$(id -u)" != 0 ]; then
  echo "kicad10-root: debootstrap needs root; run scripts/install.sh with sudo" >&2
  exit 1
fi

# The system's own Debian mirror, as its apt sources name it (it stops here when none does).
mirror=$("$(dirname "$0")/debian_mirror.sh")

mkdir -p "$(dirname "$root")"
work=$(mktemp -d "$root.partial-XXXXXX")
chmod 755 "$work"  # it becomes / inside the sandbox, for whichever account runs the tests
cleanup() { rm -rf --one-file-system "$work"; }
trap cleanup EXIT

started=$(date +%s)
echo "kicad10-root: debootstrap sid into $work (a few minutes)"
debootstrap --variant=minbase sid "$work" "$mirror"
export DEBIAN_FRONTEND=noninteractive
chroot "$work" apt-get install -y -q --no-install-recommends kicad kicad-symbols kicad-footprints
chroot "$work" apt-get clean
# kicad-packages3d (3.3 GB) is left out; the model lookup needs the folder to exist.
mkdir -p "$work/usr/share/kicad/3dmodels"

version=$(chroot "$work" kicad-cli version | tr -d '[:space:]')
case "$version" in
  10.*) ;;
  *) echo "kicad10-root: the root's kicad-cli says '$version', not 10.x; nothing kept" >&2; exit 1 ;;
esac
chroot "$work" dpkg-query -W kicad kicad-symbols kicad-footprints python3 >"$work.versions"
printf 'kicad-cli\t%s\nmade\t%s\nseconds\t%s\n' "$version" "$(date -u +%Y-%m-%dT%H:%M:%SZ)" \
  "$(( $(date +%s) - started ))" >>"$work.versions"

rm -rf --one-file-system "$root"
mv "$work" "$root"
mv "$work.versions" "$versions"
trap - EXIT
echo "kicad10-root: made $root in $(( $(date +%s) - started )) s"
cat "$versions"
