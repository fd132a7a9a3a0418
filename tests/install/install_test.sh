#!/usr/bin/env bash
# Installs the build with DESTDIR into a temporary prefix (the licence
# included, as it is in the source tree), moves the whole
# installation elsewhere, and makes a self-extracting file there with the
# installed kytmake --self-extracting, which must take the installed stub;
# the file is run and its extraction compared with the tree. Also: a missing
# stub is reported by its expected path, and a build tree's kytmake takes
# the qkyt beside it.
#   install_test.sh BUILD_DIR
set -euo pipefail
build=${1:?build directory}
src=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$work/stage" cmake --install "$build" --prefix /opt/qkyt >/dev/null
prefix="$work/stage/opt/qkyt"
for f in bin/qkyt bin/kytmake lib/qkyt/qkyt \
         share/man/man1/qkyt.1 share/man/man1/kytmake.1 \
         share/bash-completion/completions/qkyt share/bash-completion/completions/kytmake \
         share/doc/qkyt/LICENSE; do
  [ -f "$prefix/$f" ] || fail "$f was not installed"
done
cmp -s "$prefix/share/doc/qkyt/LICENSE" "$src/LICENSE" || fail "the installed LICENSE differs"
for f in bin/qkyt bin/kytmake lib/qkyt/qkyt; do
  [ -x "$prefix/$f" ] || fail "$f is not executable"
done

# The installation moved as a whole; the qkyt in bin/ is gone, so only the
# stub can be what kytmake finds.
mv "$prefix" "$work/moved"
rm "$work/moved/bin/qkyt"

mkdir -p "$work/tree/docs" "$work/out"
printf 'Read me first.\r\n' > "$work/tree/readme.txt"
head -c 30000 /dev/urandom > "$work/tree/docs/data.bin"
seq 1 5000 > "$work/tree/docs/numbers.txt"

cd "$work"
"$work/moved/bin/kytmake" --self-extracting -o setup -C tree . || fail "kytmake --self-extracting"
[ -x setup ] || fail "setup is not executable"
stub="$work/moved/lib/qkyt/qkyt"
size=$(stat -c %s "$stub")
head -c "$size" setup | cmp -s - "$stub" || fail "setup does not begin with the installed stub"
[ "$(stat -c %s setup)" -gt "$size" ] || fail "setup holds no archive"

(cd out && ../setup x ml=e) || fail "setup x exited with $?"
cmp tree/readme.txt out/readme.txt || fail "readme.txt differs"
cmp tree/docs/data.bin out/docs/data.bin || fail "docs/data.bin differs"
cmp tree/docs/numbers.txt out/docs/numbers.txt || fail "docs/numbers.txt differs"
[ "$(find out -type f | wc -l)" = 3 ] || fail "extraction wrote other files: $(find out -type f)"

# Without the stub, kytmake names where it looked and writes nothing.
rm "$stub"
if "$work/moved/bin/kytmake" --self-extracting -o setup2 -C tree . 2> err.txt; then
  fail "kytmake succeeded without a stub"
fi
grep -q "moved/lib/qkyt/qkyt: the qkyt program cannot be read" err.txt || fail "message: $(cat err.txt)"
[ ! -e setup2 ] || fail "setup2 was written without a stub"

# In the build tree, the qkyt beside kytmake.
"$build/kytmake" --self-extracting -o setup3 -C tree . || fail "build-tree kytmake --self-extracting"
head -c "$(stat -c %s "$build/qkyt")" setup3 | cmp -s - "$build/qkyt" || fail "setup3 does not begin with the build's qkyt"
mkdir out3 && (cd out3 && ../setup3 x ml=e) && cmp tree/docs/data.bin out3/docs/data.bin || fail "setup3 extraction"
echo "installed, moved, and made a working self-extracting file"
