#!/bin/sh
# Stands in for an agent CLI that keeps running after its input closes and ignores SIGTERM, so
# only the kill of its process group ends it.
trap '' TERM
sleep 30
