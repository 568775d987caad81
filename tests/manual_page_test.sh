#!/bin/sh
# The manual page renders without a single warning from groff, man or
# mandoc's lint, and its SYNOPSIS is the usage text the binary prints for
# too few paths and atop its --help.
# Usage: manual_page_test.sh BINARY MANUAL_PAGE
set -eu
binary=$1 page=$2
warnings=$(groff -man -ww -z "$page" 2>&1)
[ -z "$warnings" ] || { echo "groff warnings: $warnings"; exit 1; }
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || { echo "man warnings: $warnings"; exit 1; }
# mandoc's lint, down to its style messages (lines over 80 bytes, a date
# it cannot read, an empty block): none.
warnings=$(mandoc -T lint -W style "$page" 2>&1) || { echo "mandoc -T lint: $warnings"; exit 1; }
[ -z "$warnings" ] || { echo "mandoc -T lint: $warnings"; exit 1; }

synopsis=$(MANWIDTH=200 man -l "$page" 2>/dev/null | sed -n '/^SYNOPSIS/{n;p;}' | sed 's/^ *//')
usage=$("$binary" || true)
[ "$usage" = "Errore uso: $synopsis" ] || { echo "usage '$usage' vs synopsis '$synopsis'"; exit 1; }
help=$("$binary" --help | head -n 1)
[ "$help" = "Usage: $synopsis" ] || { echo "help '$help' vs synopsis '$synopsis'"; exit 1; }
echo "manual page renders cleanly; SYNOPSIS: $synopsis"
