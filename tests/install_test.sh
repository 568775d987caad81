#!/bin/sh
# Installs into a scratch DESTDIR, checks that exactly the binary, the
# compressed manual page, the release notes, the README, the example and,
# for a static link (LINK static-pie), the third-party notices are
# installed, none of the files only a Debian package carries (its
# changelog, copyright file and lintian overrides), and runs the installed
# binary on the installed example: standard output, exit status and both
# files as expected.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR LINK
set -eu
build=$1 source=$2 link=$3
dest=$(mktemp -d) work=$(mktemp -d)
trap 'rm -rf "$dest" "$work"' EXIT

DESTDIR=$dest cmake --install "$build" --prefix /usr/local >/dev/null
installed=$(cd "$dest" && find . -type f | sort | tr '\n' ' ')
doc=./usr/local/share/doc/examscores
notices=
[ "$link" = dynamic ] || notices="$doc/third-party-notices.gz "
expected="./usr/local/bin/examscores $doc/README.md.gz $doc/changelog.gz \
$doc/examples/scores.txt $notices./usr/local/share/man/man1/examscores.1.gz "
[ "$installed" = "$expected" ] || { echo "installed: $installed"; echo "expected:  $expected"; exit 1; }

cp "$dest/$doc/examples/scores.txt" "$work/scores.txt"
cd "$work"
status=0
"$dest/usr/local/bin/examscores" scores.txt report.txt scores.json >stdout.txt || status=$?
[ "$status" = 0 ] || { echo "exit status $status"; exit 1; }
for f in stdout.txt report.txt scores.json; do
  cmp "$f" "$source/examples/expected/$f" || { echo "$f differs"; exit 1; }
done
zcat "$dest/usr/local/share/man/man1/examscores.1.gz" | cmp - "$source/man/examscores.1"
zcat "$dest/usr/local/share/doc/examscores/changelog.gz" | cmp - "$source/NEWS.md"
zcat "$dest/$doc/README.md.gz" | cmp - "$source/README.md"
cmp "$dest/$doc/examples/scores.txt" "$source/examples/scores.txt"
echo "installed: $installed; example run as expected"
