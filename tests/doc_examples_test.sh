#!/bin/sh
# Runs the examples of the README and of the manual page on the real binary
# and compares what each prints with what the document shows.
#
# An example is a block whose first line is a command after "$ ": in the
# README a fenced block, in the manual's EXAMPLES a .nf block. A document's
# blocks run in the order written, as a reader would type them, in one
# fresh folder laid out as a checkout after the build (examples/scores.txt,
# build/examscores, build/example/), each command in bash with examscores
# on the PATH; its standard output and error, with "$ " and the command
# before them, must be the block, byte for byte. Every document runs twice,
# the commands' output once through a pipe and once into a file. The commands scripts/run-example
# shows must be those of a README block, the manual's commands must read the
# same once rendered by man, so that they can be copied from either, each
# manual section the documents refer to must exist, and the version they
# name must be the binary's.
# Usage: doc_examples_test.sh BINARY SOURCE_DIR
set -eu
binary=$(cd "$(dirname "$1")" && pwd)/$(basename "$1") source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# README.md: each fenced block that starts with "$ " becomes readme.N.
awk -v out="$work/readme" '
  /^```/ { if (inside) { inside = 0; example = 0 } else { inside = 1; first = 1 }; next }
  inside && first { first = 0; if (/^\$ /) { example = 1; n++ } }
  inside && example { print > (out "." n) }
' "$source/README.md"

# The manual: each .nf block of EXAMPLES that starts with "$ " becomes
# manual.N, with the escapes it uses turned into the characters they show.
awk -v out="$work/manual" '
  /^\.SH/ { examples = ($0 ~ /^\.SH EXAMPLES/); next }
  examples && /^\.nf/ { inside = 1; first = 1; next }
  examples && /^\.fi/ { inside = 0; example = 0; next }
  inside && first { first = 0; if (/^\$ /) { example = 1; n++ } }
  inside && example { print > (out "." n) }
' "$source/man/examscores.1"
# The examples of a document, in the order written.
examples_of() {  # readme|manual
  i=1
  while [ -f "$work/$1.$i" ]; do
    echo "$work/$1.$i"
    i=$((i + 1))
  done
}
readme_examples=$(examples_of readme)
manual_examples=$(examples_of manual)
[ -n "$readme_examples" ] || { echo "no example in README.md"; exit 1; }
[ -n "$manual_examples" ] || { echo "no example in the manual's EXAMPLES"; exit 1; }
for f in $manual_examples; do
  sed -e 's/\\-/-/g' -e "s/\\\\(aq/'/g" -e 's/\\&//g' -e 's/\\e/\\/g' "$f" >"$f.text"
  mv "$f.text" "$f"
done

mkdir "$work/bin"
ln -s "$binary" "$work/bin/examscores"

dir=$work/run
# fresh_folder: an empty checkout-like folder at $dir.
fresh_folder() {
  rm -rf "$dir"
  mkdir -p "$dir/examples" "$dir/build/example"
  cp "$source/examples/scores.txt" "$dir/examples/"
  ln -s "$binary" "$dir/build/examscores"
}

# run_example FILE MODE: runs FILE's commands in $dir, writing what a
# terminal would show to FILE.MODE; MODE pipe or file.
run_example() {
  : >"$1.$2"
  grep '^\$ ' "$1" | sed 's/^\$ //' | while IFS= read -r command; do
    printf '$ %s\n' "$command" >>"$1.$2"
    if [ "$2" = pipe ]; then
      (cd "$dir" && PATH=$work/bin:$PATH bash -c "$command" 2>&1 | cat >>"$1.$2") || true
    else
      (cd "$dir" && PATH=$work/bin:$PATH bash -c "$command" >"$work/printed" 2>&1) || true
      cat "$work/printed" >>"$1.$2"
    fi
  done
}

failed=0
for examples in "$readme_examples" "$manual_examples"; do
  for mode in pipe file; do
    fresh_folder
    for example in $examples; do
      run_example "$example" "$mode"
      if ! cmp -s "$example" "$example.$mode"; then
        echo "$(basename "$example") ($mode) prints otherwise than documented:"
        diff "$example" "$example.$mode" || true
        failed=1
      fi
    done
  done
done
count=$(echo $readme_examples $manual_examples | wc -w)

# scripts/run-example shows its commands as show '...'; each is a README one.
sed -n "s/^show '\(.*\)'\$/\1/p" "$source/scripts/run-example" >"$work/shown"
[ -s "$work/shown" ] || { echo "scripts/run-example shows no command"; exit 1; }
while IFS= read -r command; do
  cat $readme_examples | grep -qxF "\$ $command" ||
    { echo "scripts/run-example's '$command' is in no README example"; failed=1; }
done <"$work/shown"

# The manual's commands as man renders them, for whoever copies them.
MANWIDTH=200 man -l "$source/man/examscores.1" 2>/dev/null |
  sed -n '/^EXAMPLES/,/^[A-Z]/p' | sed -n 's/^ *\(\$ .*\)/\1/p' >"$work/rendered"
cat $manual_examples | grep '^\$ ' >"$work/source_commands" || true
cmp -s "$work/rendered" "$work/source_commands" ||
  { echo "the manual's commands render otherwise:"; diff "$work/source_commands" "$work/rendered"; failed=1; }

# Every manual section the README, NEWS.md, --help and the manual itself
# send the reader to, as "(NAME)", "(NAME, NAME)" or "(see NAME)", exists.
grep '^\.SH' "$source/man/examscores.1" | sed 's/^\.SH *//; s/"//g' >"$work/sections"
{
  cat "$source/README.md" "$source/NEWS.md" "$source/src/help.txt"
  MANWIDTH=80 man -l "$source/man/examscores.1" 2>/dev/null
} | tr '\n' ' ' | tr -s ' ' |
  grep -oE '(^|[^]])\((see )?[A-Z][A-Z]+( [A-Z]+)*(, [A-Z]+( [A-Z]+)*)*\)' |
  sed 's/^[^(]*(//; s/)$//; s/^see //' | tr ',' '\n' | sed 's/^ *//' | sort -u >"$work/referred"
[ -s "$work/referred" ] || { echo "no reference to a manual section found"; failed=1; }
while IFS= read -r section; do
  grep -qxF "$section" "$work/sections" || { echo "no manual section $section"; failed=1; }
done <"$work/referred"

# The version the documents name (in file names, the manual's footer, the
# notes for packagers and users, the newest release notes, the Debian
# source package's changelog) is the binary's;
# the web page names none by hand, it takes the build's (@VERSION@).
version=$("$binary" --version | sed 's/^examscores //')
docs=$(ls "$source"/doc/*.md "$source"/packaging/* | grep -v history)
grep -ohE 'examscores[-_ ][0-9]+\.[0-9]+\.[0-9]+' "$source/README.md" "$source/man/examscores.1" $docs |
  sed 's/^examscores.//' | sort -u >"$work/versions"
for page_file in index.html page.js; do
  ! grep -nE 'examscores[-_ ]?[0-9]+\.[0-9]+' "$source/web/$page_file" ||
    { echo "web/$page_file names a version by hand, not the build's @VERSION@"; failed=1; }
  grep -q '@VERSION@' "$source/web/$page_file" ||
    { echo "web/$page_file does not show the build's version (@VERSION@)"; failed=1; }
done
sed -n 's/^## \([0-9][0-9.]*\) .*/\1/p' "$source/NEWS.md" | head -n 1 >>"$work/versions"
# The Debian source package's newest entry: examscores (1.0.0+ds-1).
[ ! -f "$source/debian/changelog" ] ||
  sed -n '1s/^examscores (\([0-9.]*\)[-+~].*/\1/p' "$source/debian/changelog" >>"$work/versions"
while IFS= read -r named; do
  [ "$named" = "$version" ] || { echo "a document names version $named, the binary is $version"; failed=1; }
done <"$work/versions"

[ "$failed" = 0 ] || exit 1
echo "$count examples print as documented, through a pipe and into a file;" \
  "sections referred to: $(tr '\n' ' ' <"$work/referred")"
