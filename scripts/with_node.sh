#!/bin/sh
# Runs a command with the Node that scripts/install.sh chose for this checkout first on PATH:
# its own under .tools/node when the system's Node is too old for the locked packages, else the
# system's. The build runs npm through it, so the interface is built by the Node that `npm ci`
# installed the packages for.
#   scripts/with_node.sh COMMAND [ARG...]
node_bin="$(cd "$(dirname "$0")/.." && pwd)/.tools/node/bin"
if [ -x "$node_bin/node" ]; then
    PATH="$node_bin:$PATH"
    export PATH
fi
exec "$@"
