#!/usr/bin/env bash
# Prints the Debian archive this machine's apt sources use for its own release: the first
# http(s) URI of an enabled "deb" entry whose suites hold the release's codename (from
# os-release), read from /etc/apt/sources.list.d/*.sources, then /etc/apt/sources.list, then
# /etc/apt/sources.list.d/*.list; a mirror+file: URI (cloud images) stands for the first http(s)
# address of the file it names. The scripts that reach Debian themselves (install.sh adding
# bookworm-backports, kicad10-root.sh and check_fresh_debian.sh running debootstrap) take the
# mirror from here, so that no mirror is named anywhere else. Without one it says so and fails.
#   scripts/debian_mirror.sh [ROOT]    the sources of the system at ROOT (default: this one)
set -euo pipefail
root=${1:-}
apt=$root/etc/apt

codename=$( (. "$root/etc/os-release" && printf %s "${VERSION_CODENAME:-}") 2>/dev/null || true)
if [ -z "$codename" ]; then
  echo "debian_mirror: $root/etc/os-release names no release codename" >&2
  exit 1
fi

# deb822 files: stanzas apart by blank lines, "Field: value" with indented continuation lines.
from_deb822() {
  awk -v release="$codename" '
    function has(list, word,   n, i, items) {
      n = split(list, items, /[ \t]+/)
      for (i = 1; i <= n; i++) if (items[i] == word) return 1
      return 0
    }
    function stanza_end(   n, i, uris, enabled) {
      enabled = tolower(f["enabled"])
      gsub(/[ \t]/, "", enabled)
      if (has(f["types"], "deb") && has(f["suites"], release) && enabled != "no") {
        n = split(f["uris"], uris, /[ \t]+/)
        for (i = 1; i <= n; i++) if (uris[i] != "") print uris[i]
      }
      delete f
      field = ""
    }
    /^#/ { next }
    /^[ \t]*$/ { stanza_end(); next }
    /^[ \t]/ { if (field != "") f[field] = f[field] " " $0; next }
    {
      field = tolower(substr($0, 1, index($0, ":") - 1))
      f[field] = substr($0, index($0, ":") + 1)
    }
    END { stanza_end() }
  ' "$@"
}

# One-line files: "deb [options] URI SUITE COMPONENT...".
from_lines() {
  sed -e 's/#.*//' -e 's/\[[^]]*\]//' "$@" |
    awk -v release="$codename" '$1 == "deb" && $3 == release { print $2 }'
}

# The first of the URIs read that debootstrap and apt can both use (all are read).
usable() {
  local uri found=""
  while read -r uri; do
    [ -z "$found" ] || continue
    case $uri in
      http://* | https://*) found=$uri ;;
      mirror+file://*) found=$(awk '$1 ~ /^https?:\/\// { print $1; exit }' "$root${uri#mirror+file://}" 2>/dev/null || true) ;;
    esac
  done
  printf '%s' "$found"
}

mirror=""
shopt -s nullglob
for file in "$apt"/sources.list.d/*.sources; do
  mirror=$(from_deb822 "$file" | usable)
  [ -z "$mirror" ] || break
done
if [ -z "$mirror" ]; then
  for file in "$apt/sources.list" "$apt"/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    mirror=$(from_lines "$file" | usable)
    [ -z "$mirror" ] || break
  done
fi
if [ -z "$mirror" ]; then
  echo "debian_mirror: no apt source of this machine names a Debian archive for $codename" \
    "(read $apt/sources.list.d/*.sources, $apt/sources.list and $apt/sources.list.d/*.list);" \
    "add the one you use to the apt sources first" >&2
  exit 1
fi
printf '%s\n' "${mirror%/}"
