#!/bin/sh
# Stands in for the agy CLI: prints how it was started, one item per line, among blank lines
# and padded lines that a run must drop or trim.
printf '\n   \n'
for a in "$@"; do printf '  arg:%s  \n' "$a"; done
printf 'preview:%s\n' "$BRINDLEX_PREVIEW"
printf 'socket:%s\n' "$BRINDLEX_PREVIEW_SOCKET"
if [ -S "$BRINDLEX_PREVIEW_SOCKET" ]; then echo socket-exists; fi
printf '\t\n'
printf 'last line without a line feed'
