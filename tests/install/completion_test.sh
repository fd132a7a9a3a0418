#!/usr/bin/env bash
# The bash completions: commands and options for a few prefixes, with the
# words split as bash splits them (at '=' too).
#   completion_test.sh COMPLETION_DIR
set -euo pipefail
dir=${1:?completion directory}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/outdir/inner" && touch "$work/names.txt" "$work/notes.bin"
cd "$work"

# shellcheck source=/dev/null
source "$dir/qkyt"
# shellcheck source=/dev/null
source "$dir/kytmake"

failures=0
# expect FUNCTION "LINE" "EXPECTED REPLIES (sorted, space separated)"
expect() {
  local fn=$1 line=$2 want=$3
  COMP_LINE=$line
  COMP_POINT=${#line}
  # Split like readline: blanks end words, and '=' is a word of its own.
  local spaced=${line//=/ = }
  read -r -a COMP_WORDS <<< "$spaced"
  [[ $line == *[[:space:]] || $line == *= ]] && COMP_WORDS+=("")
  [[ $line == *= ]] && COMP_WORDS[-1]="="
  COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
  # bash passes the text readline replaces: what follows the last break.
  local cur=${line##*[[:space:]=]} prev=
  (( COMP_CWORD > 0 )) && prev=${COMP_WORDS[COMP_CWORD-1]}
  COMPREPLY=()
  "$fn" "${COMP_WORDS[0]}" "$cur" "$prev"
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | xargs)
  if [[ $got != "$want" ]]; then
    echo "FAIL: '$line' gave '$got', expected '$want'" >&2
    failures=$((failures + 1))
  fi
}

# qkyt: the commands at the first argument, short forms.
expect _qkyt "qkyt " "? info l lm p t v x"
expect _qkyt "qkyt t" "t"
expect _qkyt "qkyt l" "l lm"
expect _qkyt "qkyt i" "info"
# Options after the command.
expect _qkyt "qkyt x +" "+o +s +ud +up"
expect _qkyt "qkyt x +u" "+ud +up"
expect _qkyt "qkyt l -s -" "-o -s -ud -up"
expect _qkyt "qkyt x m" "ml="
# Values after '=': readline replaces only what follows it.
expect _qkyt "qkyt x ml=" "a e n w"
expect _qkyt "qkyt x ml=e" "e"
expect _qkyt "qkyt x op=out" "outdir"
expect _qkyt "qkyt x ix=na" "names.txt"
# A word that is no keyword gets nothing (bash falls back to file names).
expect _qkyt "qkyt x docs" ""

# kytmake: options, their values, and files.
expect _kytmake "kytmake --s" "--self-extracting --sfx --shuffle --store"
expect _kytmake "kytmake --for" "--format-version"
expect _kytmake "kytmake -e " "A B C I J K Q R Y Z a ascii binary text"
expect _kytmake "kytmake --encoding=t" "text"
expect _kytmake "kytmake -C out" "outdir"
expect _kytmake "kytmake --output=not" "notes.bin"
expect _kytmake "kytmake --line-length " ""
expect _kytmake "kytmake -o setup na" "names.txt"

if (( failures > 0 )); then
  echo "$failures completion case(s) failed" >&2
  exit 1
fi
echo "completion cases passed"
