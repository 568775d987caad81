#!/bin/sh
# Builds the Debian package with CPack into a scratch folder (it is never
# installed) and checks its contents and its runtime dependencies.
# Usage: package_test.sh BUILD_DIR
set -eu
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
deb=$(ls "$out"/*.deb)
contents=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' | sort | tr '\n' ' ')
expected="./usr/bin/examscores ./usr/share/man/man1/examscores.1 "
[ "$contents" = "$expected" ] || { echo "package holds: $contents"; exit 1; }
info=$(dpkg-deb -I "$deb")
echo "$info" | grep -q '^ Package: examscores$' || { echo "$info"; exit 1; }
echo "$info" | grep -Eq '^ Depends: .*libboost-json1\.81\.0' || { echo "$info"; exit 1; }
echo "$info" | grep -Eq '^ Depends: .*libc6' || { echo "$info"; exit 1; }
echo "$(basename "$deb"): $contents"
