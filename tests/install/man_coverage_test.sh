#!/usr/bin/env bash
# Every option that kytmake --help lists and every keyword of qkyt's usage
# text has its place in the manual pages.
#   man_coverage_test.sh BUILD_DIR
set -euo pipefail
build=${1:?build directory}
failures=0
missing() { echo "$1: $2 is not described" >&2; failures=$((failures + 1)); }

# In the page source a dash is written \-.
options=$("$build/kytmake" --help | grep -oE '(^|[ ,])--?[A-Za-z][A-Za-z0-9-]*' | sed 's/^[ ,]*//' | sort -u)
[ -n "$options" ] || { echo "no options found in kytmake --help" >&2; exit 1; }
for opt in $options; do
  grep -qF -- "${opt//-/\\-}" "$build/man/kytmake.1" || missing kytmake.1 "$opt"
done

usage=$("$build/qkyt" '?' 2>&1 | sed -n '/<command>/,/IndeXfile/p')
keywords=$(echo "$usage" | tr -c 'A-Za-z\n' ' ' | tr ' ' '\n' | grep -E '^[A-Za-z]*[A-Z][A-Za-z]*$' |
  grep -vxE 'Usage|Syntax|QKYT' | sort -u)
[ -n "$keywords" ] || { echo "no keywords found in the usage text" >&2; exit 1; }
for word in $keywords; do
  grep -qw -- "$word" "$build/man/qkyt.1" || missing qkyt.1 "$word"
done

[ "$failures" = 0 ] || exit 1
echo "manual pages cover: $(echo $options) $(echo $keywords)"
