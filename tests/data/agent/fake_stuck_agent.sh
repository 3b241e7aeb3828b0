#!/bin/sh
# Stands in for an agent CLI that closes its output without answering (so the driver gives up at
# once), then keeps running after its input closes and ignores SIGTERM, so only the kill of its
# process group ends it.
trap '' TERM
exec >/dev/null
sleep 30
