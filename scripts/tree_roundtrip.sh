#!/usr/bin/env bash
# Packs a directory tree with kytmake, extracts it with qkyt into a fresh
# directory and compares the two: contents and links (diff -r
# --no-dereference), then every entry's type, mode and modification time
# (directories included, a link's own time), and which files are one file
# (hard links). kytmake's warnings (links it did not store) and the links
# qkyt refused are listed. Exit status 0 when the trees are equal.
#
#   scripts/tree_roundtrip.sh SRC [BUILD_DIR]     (BUILD_DIR: build/release)
#
# The extraction runs with umask 0, so the stored read, write and execute
# bits come back unmasked; set-ID and sticky bits never come back, and a
# time is kept to the second.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -lt 1 ] || [ ! -d "$1" ]; then
  echo "usage: $0 SRC [BUILD_DIR]" >&2
  exit 2
fi
src=$(cd "$1" && pwd)
build=$(cd "${2:-$top/build/release}" && pwd)
for program in kytmake qkyt; do
  [ -x "$build/$program" ] || { echo "$0: $build/$program is missing (build it first)" >&2; exit 2; }
done

work=$(mktemp -d /tmp/qkyt-roundtrip-XXXXXX)
trap 'chmod -R u+rwx "$work" 2>/dev/null; rm -rf "$work"' EXIT
mkdir "$work/out"

"$build/kytmake" -o "$work/tree.kyt" -C "$src" . > "$work/kytmake.log" 2>&1 || {
  echo "kytmake failed:" >&2
  cat "$work/kytmake.log" >&2
  exit 1
}
echo "== kytmake's messages"
grep -a -v '^[[:space:]]*$' "$work/kytmake.log" || echo "(none)"
status=0
(cd "$work/out" && umask 0 && "$build/qkyt" x "$work/tree.kyt" ml=w < /dev/null > "$work/qkyt.out" 2> "$work/qkyt.err") ||
  status=$?
echo "qkyt x: exit status $status"

echo "== refused links"
grep -a -E '^(Extracting|Linking): .*\(040d\)' "$work/qkyt.err" || echo "(none)"
echo "== other messages"
grep -a -v -E '^(Extracting|Linking): .*\(040d\)' "$work/qkyt.err" | grep -a -v '^[[:space:]]*$' || echo "(none)"

same=0
echo "== diff -r --no-dereference"
if diff -r --no-dereference "$src" "$work/out" > "$work/diff.txt" 2>&1; then
  echo "(equal)"
else
  same=1
  head -n 50 "$work/diff.txt"
fi

# type, mode, whole seconds, path; the top directory itself is not stored.
entries() {
  (cd "$1" && find . -mindepth 1 -printf '%y %m %T@ %P\n') |
    awk '{ split($3, t, "."); $3 = t[1]; print }' | LC_ALL=C sort -k4
}
# Shows whether the lister gives the same lines for both trees (a
# difference, of which the first 50 lines are shown, marks the run).
compare() {  # title, what the lines are, lister
  echo "== $1"
  if diff <("$3" "$src") <("$3" "$work/out") > "$work/$3.txt"; then
    echo "(equal: $("$3" "$src" | wc -l) $2)"
  else
    same=1
    head -n 50 "$work/$3.txt"
  fi
}
compare "types, modes and times" entries entries
# The files that are one file (hard links), each group on a line.
links() {
  (cd "$1" && find . -mindepth 1 -type f -links +1 -printf '%i %P\n') |
    awk '{ i = $1; sub(/^[^ ]+ /, ""); names[i] = names[i] "|" $0 } END { for (i in names) print names[i] }' |
    LC_ALL=C sort
}
compare "hard links" "files with more than one name" links
exit "$same"
