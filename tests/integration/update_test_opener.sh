#!/bin/sh
# Stands in for the desktop's package installer in test builds: records the
# file it was handed (one path a line) and installs nothing.
set -eu
log=${ORYN_TEST_OPENER_LOG:?ORYN_TEST_OPENER_LOG names the record file}
[ $# -eq 1 ] || { echo "expected one file, got $#" >&2; exit 2; }
[ -f "$1" ] || { echo "no such file: $1" >&2; exit 3; }
printf '%s\n' "$1" >> "$log"
