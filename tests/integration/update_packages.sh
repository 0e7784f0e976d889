#!/bin/sh
# Builds the program's Debian package with CPack and signs it with the test
# keys, for the update tests to serve:
#   update_packages.sh <cpack> <build dir> <out dir> <test key folder>
# Writes oryn.deb (+ .minisig by the trusted test key, + .other-key.minisig by
# the other one) and oryn.deb.tar.gz (+ .minisig).
set -eu
cpack=$1 build=$2 out=$3 keys=$4
rm -rf "$out"
mkdir -p "$out/tree"
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$out/cpack" > "$out/cpack.log" 2>&1 \
  || { cat "$out/cpack.log" >&2; exit 1; }
set -- "$out"/cpack/oryn_*.deb
[ -f "$1" ] || { echo "cpack made no oryn_*.deb" >&2; exit 1; }
cp "$1" "$out/oryn.deb"
cp "$1" "$out/tree/oryn_1.0.5_amd64.deb"
tar -C "$out/tree" -czf "$out/oryn.deb.tar.gz" oryn_1.0.5_amd64.deb
minisign -S -s "$keys/test-key.sec" -m "$out/oryn.deb" -x "$out/oryn.deb.minisig" -t "oryn update test package" > /dev/null
minisign -S -s "$keys/other-test-key.sec" -m "$out/oryn.deb" -x "$out/oryn.deb.other-key.minisig" > /dev/null
minisign -S -s "$keys/test-key.sec" -m "$out/oryn.deb.tar.gz" -x "$out/oryn.deb.tar.gz.minisig" > /dev/null
rm -rf "$out/cpack" "$out/tree"
