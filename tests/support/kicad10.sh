#!/bin/sh
# The tests' KiCad 10: Debian's development suite in a root made once by scripts/kicad10-root.sh
# (Debian 12 has KiCad 9 only), its kicad-cli run through bubblewrap.
#
#   kicad10.sh root                 prints the root's path; status 1 (naming the install
#                                   script) when it is missing
#   kicad10.sh wrapper OUT DIR...   writes OUT, a kicad-cli for `config.kicad`: the root as /,
#                                   a private /tmp, each DIR (a test's temp folder, its HOME)
#                                   bound at its own path; it runs in the caller's folder when
#                                   that lies in a DIR, else in /
#   kicad10.sh python OUT DIR...    the same for the root's python3 (KiCad 10's pcbnew module)
#
# As root bubblewrap makes only a mount namespace (no user namespace needed); processes stay
# in the caller's process group, so killing the group stops them.
set -eu
PATH=/usr/bin:/bin

root_path() {
  if [ -n "${BRINDLEX_KICAD10_ROOT:-}" ]; then
    printf '%s\n' "$BRINDLEX_KICAD10_ROOT"
  else
    printf '%s/.cache/brindlex-tests/kicad10\n' "$(getent passwd "$(id -u)" | cut -d: -f6)"
  fi
}

# One shell word in single quotes.
quote() { printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"; }

checked_root() {
  root=$(root_path)
  if [ ! -x "$root/usr/bin/kicad-cli" ]; then
    echo "The KiCad 10 test root is missing at $root: run scripts/install.sh (it runs scripts/kicad10-root.sh)." >&2
    exit 1
  fi
  printf '%s\n' "$root"
}

write_wrapper() {
  out=$1 program=$2
  shift 2
  root=$(checked_root)
  binds="" folders=""
  for dir in "$@"; do
    binds="$binds --bind $(quote "$dir") $(quote "$dir")"
    folders="$folders $(quote "$dir")"
  done
  {
    echo '#!/bin/sh'
    echo "# $(basename "$program") of the KiCad 10 test root, through bubblewrap (written by tests/support/kicad10.sh)."
    echo 'where=/'
    echo "for dir in$folders; do case \"\$PWD/\" in \"\$dir\"/*) where=\$PWD ;; esac; done"
    echo "exec /usr/bin/bwrap --bind $(quote "$root") / --proc /proc --dev /dev --tmpfs /tmp$binds --chdir \"\$where\" $program \"\$@\""
  } >"$out.partial"
  chmod 755 "$out.partial"
  mv "$out.partial" "$out"
}

case "${1:-}" in
  root) checked_root ;;
  wrapper) out=$2; shift 2; write_wrapper "$out" /usr/bin/kicad-cli "$@" ;;
  python) out=$2; shift 2; write_wrapper "$out" /usr/bin/python3 "$@" ;;
  *) echo "usage: kicad10.sh root | wrapper OUT DIR... | python OUT DIR..." >&2; exit 2 ;;
esac
