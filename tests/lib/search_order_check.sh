#!/bin/sh
# Run by the executable_search_order test:
#     search_order_check.sh BINARY WEBKIT_LIBRARY [SONAME...]
# BINARY's needed list starts with the SONAMEs, in order; WebKit's library needs every one of
# them, so the link adds no library to the process; and no other library the program loads
# defines a symbol one of them defines, so searching them first changes no lookup's answer.
set -eu
binary=$1 webkit=$2
shift 2
if [ $# -eq 0 ]; then
    echo "WebKit's library needs none of the libraries searched first; nothing to check"
    exit 0
fi

needed() { objdump -p "$1" | awk '$1 == "NEEDED" { print $2 }'; }
# Defined dynamic symbols by name alone: a versioned definition elsewhere still answers a lookup
# of the bare name.
defined() { nm -D --defined-only "$1" | awk 'NF == 3 { sub(/@.*/, "", $3); print $3 }' | sort -u; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
needed "$binary" > "$scratch/binary"
needed "$webkit" > "$scratch/webkit"
ldd "$binary" | awk '$2 == "=>" && $3 ~ /^\// { print $1, $3 }' > "$scratch/loaded"

index=1
for soname in "$@"; do
    found=$(sed -n "${index}p" "$scratch/binary")
    [ "$found" = "$soname" ] || { echo "needed entry $index of $binary is $found, not $soname"; exit 1; }
    grep -qxF "$soname" "$scratch/webkit" || { echo "$soname is searched first, but WebKit's library does not need it"; exit 1; }
    own=$(awk -v name="$soname" '$1 == name { print $2 }' "$scratch/loaded")
    [ -n "$own" ] || { echo "$soname is not loaded by $binary"; exit 1; }
    defined "$own" > "$scratch/own"
    awk -v name="$soname" '$1 != name { print $2 }' "$scratch/loaded" | while read -r other; do defined "$other"; done \
        | sort -u > "$scratch/others"
    shared=$(comm -12 "$scratch/own" "$scratch/others" | head -5)
    [ -z "$shared" ] || { echo "$soname defines symbols other loaded libraries define too: $shared"; exit 1; }
    index=$((index + 1))
done
echo "$binary searches first: $*"
