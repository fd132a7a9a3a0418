#!/usr/bin/env bash
# Checks a package made by make-deb.sh: its control fields and version, the
# files it holds and their owners, md5sums, stripped programs, the copyright
# file (machine-readable, the MIT licence of LICENSE), gzipped manual pages
# that lint clean; unpacks it into a temporary root and makes
# and runs a self-extracting file with the unpacked kytmake; and runs
# lintian, which must report no errors.
#   scripts/check-deb.sh PACKAGE.deb
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
deb=${1:?package file}
fail() { echo "check-deb: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The control fields, and the version from the one place it is set.
release=$(sed -n 's/^project(qkyt VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = qkyt ] || fail "Package is '$(field Package)'"
case $(field Version) in
  "$release"-[0-9]*) ;;
  *) fail "Version $(field Version) is not release $release with a revision" ;;
esac
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
for f in Maintainer Installed-Size Section Priority Description; do
  [ -n "$(field "$f")" ] || fail "no $f field"
done
[ "$(basename "$deb")" = "qkyt_$(field Version)_$(field Architecture).deb" ] || fail "file name $(basename "$deb")"

# The files, all owned by root.
dpkg-deb -c "$deb" > "$work/contents"
for f in usr/bin/qkyt usr/bin/kytmake usr/lib/qkyt/qkyt \
         usr/share/man/man1/qkyt.1.gz usr/share/man/man1/kytmake.1.gz \
         usr/share/doc/qkyt/copyright usr/share/doc/qkyt/changelog.Debian.gz \
         usr/share/bash-completion/completions/qkyt usr/share/bash-completion/completions/kytmake; do
  grep -q " \./$f\$" "$work/contents" || fail "$f is missing"
done
if awk '$2 != "root/root"' "$work/contents" | grep -q .; then
  fail "files not owned by root: $(awk '$2 != "root/root"' "$work/contents")"
fi

root="$work/root"
dpkg-deb -x "$deb" "$root"
dpkg-deb -e "$deb" "$work/control"
(cd "$root" && md5sum --quiet -c "$work/control/md5sums") || fail "md5sums do not match"
[ "$(wc -l < "$work/control/md5sums")" = "$(find "$root" -type f | wc -l)" ] || fail "md5sums do not list every file"
for p in usr/bin/qkyt usr/bin/kytmake usr/lib/qkyt/qkyt; do
  if readelf -SW "$root/$p" | grep -q '\.symtab'; then fail "$p is not stripped"; fi
done
# The copyright file is machine-readable, names the licence of every file and
# carries the text of the source tree's LICENSE below its copyright line.
copyright="$root/usr/share/doc/qkyt/copyright"
head -1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format"
awk '/^Files: \*$/ { files = 1 } files && /^License: Expat$/ { ok = 1 } /^$/ { files = 0 } END { exit !ok }' \
  "$copyright" || fail "the copyright file gives no licence for all files"
awk 'f && /^ / { line = substr($0, 2); print (line == "." ? "" : line); next } { f = 0 }
     /^License: Expat$/ { f = 1 }' "$copyright" > "$work/licence-text"
tail -n +5 "$top/LICENSE" | cmp -s - "$work/licence-text" ||
  fail "the copyright file's licence text differs from LICENSE"
holders=$(sed -n 's/^Copyright (c) //p' "$top/LICENSE")
[ -n "$holders" ] && grep -qxF "Copyright: $holders" "$copyright" ||
  fail "the copyright file does not name LICENSE's holders ($holders)"
[ ! -e "$root/usr/share/doc/qkyt/LICENSE" ] || fail "LICENSE is shipped beside the copyright file"
zcat "$root/usr/share/doc/qkyt/changelog.Debian.gz" | head -1 | grep -qF "qkyt ($(field Version))" ||
  fail "the changelog does not start with version $(field Version)"
for page in qkyt kytmake; do
  zcat "$root/usr/share/man/man1/$page.1.gz" > "$work/$page.1"
done
bash "$top/tests/install/man_test.sh" "$work/qkyt.1" "$work/kytmake.1" >/dev/null || fail "manual pages"

# The unpacked programs work where they are: kytmake finds the stub of the
# package relative to itself.
mkdir -p "$work/tree/sub" "$work/out"
printf 'Packaged.\r\n' > "$work/tree/sub/note.txt"
"$root/usr/bin/kytmake" --self-extracting -o "$work/setup" -C "$work/tree" . || fail "kytmake --self-extracting"
(cd "$work/out" && ../setup x ml=e) || fail "the self-extracting file did not extract"
cmp "$work/tree/sub/note.txt" "$work/out/sub/note.txt" || fail "the extracted file differs"

# lintian: no errors; warnings are shown.
if ! command -v lintian >/dev/null 2>&1; then
  bash "$top/scripts/apt-install.sh" lintian || true
fi
if command -v lintian >/dev/null 2>&1; then
  lintian --allow-root "$deb" > "$work/lintian" 2>&1 || true
  cat "$work/lintian" >&2
  if grep -q '^E:' "$work/lintian"; then fail "lintian reports errors"; fi
else
  echo "check-deb: lintian cannot be installed; its check is skipped" >&2
fi
echo "package checked: $deb"
