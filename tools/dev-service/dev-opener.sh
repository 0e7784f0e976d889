#!/bin/sh
# Stands in for the desktop's package installer in development builds: says
# which package it was handed and records it, and installs nothing. The record
# goes to $ORYN_TEST_OPENER_LOG, or else to oryn-dev-opened.log in $TMPDIR.
set -eu
[ $# -eq 1 ] || { echo "dev-opener: expected one file, got $#" >&2; exit 2; }
[ -f "$1" ] || { echo "dev-opener: no such file: $1" >&2; exit 3; }
log=${ORYN_TEST_OPENER_LOG:-${TMPDIR:-/tmp}/oryn-dev-opened.log}
printf '%s\n' "$1" >> "$log"
echo "dev-opener: update package received, nothing installed: $1 ($(wc -c < "$1") bytes, recorded in $log)" >&2
