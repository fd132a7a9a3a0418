#!/usr/bin/env bash
# The manual pages render without a single warning: mandoc's lint at its
# strictest level and groff with all warnings, whichever of them is present;
# and each page has the sections a reader looks for.
#   man_test.sh PAGE...
# Exits 77 (skipped) when neither mandoc nor groff can be found.
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: man_test.sh PAGE..." >&2; exit 2; }

checked=0
failures=0
for page in "$@"; do
  if command -v mandoc >/dev/null 2>&1; then
    report=$(mandoc -T lint -W style "$page" 2>&1) || true
    if [ -n "$report" ]; then
      echo "mandoc on $page:" >&2
      echo "$report" >&2
      failures=$((failures + 1))
    fi
    checked=1
  fi
  if command -v groff >/dev/null 2>&1; then
    report=$(groff -ww -man -z "$page" 2>&1) || true
    if [ -n "$report" ]; then
      echo "groff on $page:" >&2
      echo "$report" >&2
      failures=$((failures + 1))
    fi
    checked=1
  fi
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" "SEE ALSO"; do
    if ! grep -q "^\.SH \"\?$section\"\?\$" "$page"; then
      echo "$page: no $section section" >&2
      failures=$((failures + 1))
    fi
  done
  if grep -q '@[A-Z_]*@' "$page"; then
    echo "$page: a placeholder was left unfilled" >&2
    failures=$((failures + 1))
  fi
done

if [ "$checked" = 0 ]; then
  echo "SKIP: neither mandoc nor groff is installed (scripts/test.sh installs them)"
  exit 77
fi
if [ "$failures" -gt 0 ]; then
  echo "$failures problem(s) in the manual pages" >&2
  exit 1
fi
echo "manual pages clean: $*"
