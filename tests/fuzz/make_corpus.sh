#!/usr/bin/env bash
# Writes the fuzz targets' seed corpora into tests/fuzz/corpus/ from a build
# directory: small kytmake archives of every format letter (STORE and LH5,
# line lengths, shuffled tables, excluded characters) for the reader target,
# the LH5 fixtures' streams for the decoder target, and a few choice strings
# for the structured target.
#   tests/fuzz/make_corpus.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?build directory}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/tree/DOC"
printf 'Read me.\r\nA small archive for the fuzzers.\r\n' > "$work/tree/README.TXT"
for i in $(seq 1 40); do printf 'line %d of the guide, the same words again and again\r\n' "$i"; done > "$work/tree/DOC/GUIDE.TXT"
printf '\x00\x01\x02\x1b\xff\xfe\r\n\x1a' > "$work/tree/DOC/BYTES.BIN"
touch -d '1994-10-10 17:07:31 UTC' "$work/tree/README.TXT" "$work/tree/DOC/GUIDE.TXT" "$work/tree/DOC/BYTES.BIN"

out="$here/corpus/reader"
rm -rf "$out" && mkdir -p "$out"
make() {  # make NAME kytmake-options...
  local name=$1
  shift
  "$build/kytmake" --created 781808851 --info README.TXT -C "$work/tree" -o "$out/$name.kyt" "$@" README.TXT DOC >/dev/null
}
for letter in A B C I J K Q R Y Z a; do
  escape=()
  case $letter in I | J | K | Y | Z | a) escape=(--escape 0x7e) ;; esac
  make "$letter-lh5" -e "$letter" "${escape[@]}"
  make "$letter-store" -e "$letter" --store "${escape[@]}"
done
make text-lines -e text --line-length 64
make ascii-shuffled -e ascii --shuffle 7 --line-length 72
make binary-exclude -e binary --escape 0x7e --exclude '\x1a\x00'
make escape-lines -e J --escape 0x7e --line-length 40

out="$here/corpus/lh5"
rm -rf "$out" && mkdir -p "$out"
"$build/make_lh5_seeds" "$out" "$here/../fixtures/lh5/level0.lzh" "$here/../fixtures/lh5/level1.lzh" \
  "$here/../fixtures/lh5/level2.lzh"
# The big members only make the target slow; the small ones cover the same paths.
find "$out" -type f -size +24k -delete

out="$here/corpus/structured"
rm -rf "$out" && mkdir -p "$out"
# Choice strings from a fixed generator: the same files every time.
for seed in 1 2 3 4 5 6 7 8 9 10 11 12; do
  LC_ALL=C awk -v seed="$seed" 'BEGIN { srand(seed); for (i = 0; i < 200; i++) printf "%c", int(rand() * 256) }' \
    > "$out/random-$seed"
done
printf '\x02\x00\x00\x01\x00\x01\x00\x00\x03\x02READMEx\x01\x01\x00\x01' > "$out/two-files"
