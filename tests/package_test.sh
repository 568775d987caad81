#!/bin/sh
# Builds the Debian package with CPack into a scratch folder (it is never
# installed), checks its contents, its runtime dependencies and, for a
# static link, its Built-Using field, its third-party notices and the
# hardening that hardening-check cannot see in a static binary, and runs
# lintian on it: no tag at all, not even an informational one. LINK says
# how the tool was linked: static-pie (the default) or dynamic.
# Usage: package_test.sh BUILD_DIR SOURCE_DIR LINK
set -eu
build=$1 source=$2 link=$3
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
deb=$(ls "$out"/*.deb)
contents=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' | sort | tr '\n' ' ')
doc=./usr/share/doc/examscores
notices=
[ "$link" = dynamic ] || notices="$doc/third-party-notices.gz "
expected="./usr/bin/examscores $doc/README.md.gz $doc/changelog.Debian.gz $doc/changelog.gz \
$doc/copyright $doc/examples/scores.txt $notices./usr/share/lintian/overrides/examscores \
./usr/share/man/man1/examscores.1.gz "
[ "$contents" = "$expected" ] || { echo "package holds: $contents"; exit 1; }
# The package is packed again after CPack: its md5sums still match every
# file, and the executable has no .comment section.
dpkg-deb -R "$deb" "$out/tree"
(cd "$out/tree" && md5sum -c --quiet DEBIAN/md5sums) || { echo "md5sums do not match the files"; exit 1; }
readelf -SW "$out/tree/usr/bin/examscores" | grep -q '\.comment' && { echo "a .comment section is left"; exit 1; }
info=$(dpkg-deb -I "$deb")
echo "$info" | grep -q '^ Package: examscores$' || { echo "$info"; exit 1; }
echo "$info" | grep -q '^ Version: 1\.0\.0-1$' || { echo "$info"; exit 1; }
if [ "$link" = dynamic ]; then
  echo "$info" | grep -Eq '^ Depends: .*libboost-json1\.81\.0' || { echo "$info"; exit 1; }
  echo "$info" | grep -Eq '^ Depends: .*libc6' || { echo "$info"; exit 1; }
else
  # A static PIE needs no other package, and keeps the hardening: position-
  # independent, full RELRO, every relocation made at start-up.
  echo "$info" | grep -q '^ Depends:' && { echo "$info"; exit 1; }
  dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/bin/examscores >"$out/examscores"
  file "$out/examscores" | grep -q 'static-pie linked' || { file "$out/examscores"; exit 1; }
  elf=$(readelf -lWd "$out/examscores")
  for want in 'GNU_RELRO' 'FLAGS_1.*NOW.*PIE' 'FLAGS.*BIND_NOW'; do
    echo "$elf" | grep -Eq "$want" || { echo "no $want in: $elf"; exit 1; }
  done
  echo "$elf" | grep -q NEEDED && { echo "$elf"; exit 1; }
  # hardening-check reads "Stack protected: no" and "Fortify: unknown" in a
  # static binary, as it looks for the C library's functions among the
  # imported ones: the unstripped build's code calls the stack protector's
  # check and fortified functions.
  code=$(objdump -d --no-show-raw-insn "$build/examscores")
  for want in '<__stack_chk_fail>' 'snprintf_chk>'; do
    calls=$(echo "$code" | grep -c "call.*$want" || true)
    [ "$calls" -gt 0 ] || { echo "no call of $want in $build/examscores"; exit 1; }
  done
  # The static link copies in the C library and GCC's runtime: the package
  # names their exact sources, and its notices list every library with them.
  built_using=$(cat "$build/built-using")
  echo "$built_using" | grep -Eq '^glibc \(= [^)]+\), gcc-12 \(= [^)]+\)$' || { echo "$built_using"; exit 1; }
  echo "$info" | grep -qxF " Built-Using: $built_using" || { echo "$info"; exit 1; }
  dpkg-deb --fsys-tarfile "$deb" | tar -xO $doc/third-party-notices.gz | zcat >"$out/notices"
  for want in 'The GNU C Library' 'LGPL-2.1-or-later' "GCC's runtime libraries" 'GCC-exception-3.1' \
      'Boost.JSON' 'BSL-1.0' 'Boost Software License - Version 1.0' 'GCC RUNTIME LIBRARY EXCEPTION' \
      "source package glibc $(echo "$built_using" | sed 's/^glibc (= \([^)]*\)).*/\1/')"; do
    grep -qF "$want" "$out/notices" || { echo "the notices lack: $want"; exit 1; }
  done
fi

# The copyright file carries the licence text of LICENSE.
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/examscores/copyright >"$out/copyright"
# The licence text is the indented paragraph after the last "License:" line.
awk '/^License: /{n++} n==2 && /^ /' "$out/copyright" | sed 's/^ \.$//; s/^ //' >"$out/licence"
tail -n +5 "$source/LICENSE" | cmp - "$out/licence" || { echo "copyright and LICENSE differ"; exit 1; }

# lintian, with its informational, experimental and pedantic tags: none.
tags=$(lintian -I -E --pedantic "$deb" 2>/dev/null || true)
[ -z "$tags" ] || { echo "lintian: $tags"; exit 1; }
echo "$(basename "$deb"): $contents; lintian clean"
