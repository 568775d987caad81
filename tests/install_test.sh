#!/bin/sh
# Installs into a scratch DESTDIR, checks that exactly the binary, the
# compressed manual page, the changelogs, the copyright file and the lintian
# overrides are installed, and runs the installed binary on the bundled
# example: standard output, exit status and both files as expected.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1 source=$2
dest=$(mktemp -d) work=$(mktemp -d)
trap 'rm -rf "$dest" "$work"' EXIT

DESTDIR=$dest cmake --install "$build" --prefix /usr/local >/dev/null
installed=$(cd "$dest" && find . -type f | sort | tr '\n' ' ')
expected="./usr/local/bin/examscores ./usr/local/share/doc/examscores/changelog.Debian.gz \
./usr/local/share/doc/examscores/changelog.gz ./usr/local/share/doc/examscores/copyright \
./usr/local/share/lintian/overrides/examscores ./usr/local/share/man/man1/examscores.1.gz "
[ "$installed" = "$expected" ] || { echo "installed: $installed"; echo "expected:  $expected"; exit 1; }

cp "$source/examples/scores.txt" "$work/scores.txt"
cd "$work"
status=0
"$dest/usr/local/bin/examscores" scores.txt report.txt scores.json >stdout.txt || status=$?
[ "$status" = 0 ] || { echo "exit status $status"; exit 1; }
for f in stdout.txt report.txt scores.json; do
  cmp "$f" "$source/examples/expected/$f" || { echo "$f differs"; exit 1; }
done
zcat "$dest/usr/local/share/man/man1/examscores.1.gz" | cmp - "$source/man/examscores.1"
zcat "$dest/usr/local/share/doc/examscores/changelog.gz" | cmp - "$source/NEWS.md"
echo "installed: $installed; example run as expected"
