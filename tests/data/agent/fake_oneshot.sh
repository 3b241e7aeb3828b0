#!/bin/sh
# Stands in for an agent CLI in its one-shot mode: records its arguments (NUL-separated), its
# standard input and its working folder, then prints a canned answer and exits as told.
rec="$BRINDLEX_TEST_RECORD"
: > "$rec.args"
for a in "$@"; do printf '%s\0' "$a" >> "$rec.args"; done
cat > "$rec.stdin"
pwd > "$rec.cwd"
if [ -n "$BRINDLEX_TEST_STDERR" ]; then printf '%s' "$BRINDLEX_TEST_STDERR" >&2; fi
if [ -n "$BRINDLEX_TEST_ANSWER" ]; then cat "$BRINDLEX_TEST_ANSWER"; fi
exit "${BRINDLEX_TEST_STATUS:-0}"
