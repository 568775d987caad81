#!/bin/sh
# Installs into a scratch DESTDIR, checks that exactly the binary and the
# manual page are installed, and runs the installed binary on the bundled
# example: standard output, exit status and both files as expected.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1 source=$2
dest=$(mktemp -d) work=$(mktemp -d)
trap 'rm -rf "$dest" "$work"' EXIT

DESTDIR=$dest cmake --install "$build" --prefix /usr/local >/dev/null
installed=$(cd "$dest" && find . -type f | sort | tr '\n' ' ')
expected="./usr/local/bin/examscores ./usr/local/share/man/man1/examscores.1 "
[ "$installed" = "$expected" ] || { echo "installed: $installed"; echo "expected:  $expected"; exit 1; }

cp "$source/examples/scores.txt" "$work/scores.txt"
cd "$work"
status=0
"$dest/usr/local/bin/examscores" scores.txt report.txt scores.json >stdout.txt || status=$?
[ "$status" = 0 ] || { echo "exit status $status"; exit 1; }
for f in stdout.txt report.txt scores.json; do
  cmp "$f" "$source/examples/expected/$f" || { echo "$f differs"; exit 1; }
done
echo "installed binary and manual page; example run as expected"
