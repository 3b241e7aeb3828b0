#!/bin/sh
# Run by the executable_static_tls test:
#     static_tls_check.sh BINARY LIMIT_BYTES
# The executable's own thread storage (its TLS segment) is set up anew in every thread of the
# process, GTK's and WebKit's threads included, whether or not the thread uses it; it stays
# under LIMIT_BYTES. Large per-thread buffers belong on the heap.
set -eu
binary=$1 limit=$2
size=$(($(readelf -lW "$binary" | awk '$1 == "TLS" { print $6 }' | grep . || echo 0)))
if [ "$size" -gt "$limit" ]; then
    echo "$binary has $size bytes of thread storage (limit $limit); the largest:"
    readelf -sW "$binary" | awk '$4 == "TLS" && $2 > 0 { print $3, $8 }' | sort -n -r -u | head -5 | c++filt
    exit 1
fi
echo "$binary: $size bytes of thread storage"
