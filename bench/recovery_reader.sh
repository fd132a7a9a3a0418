#!/usr/bin/env bash
# What the recovery record costs the reader: `qkyt x` of a sound archive
# with a record against the same archive without one (a sound run never
# reads the record: the ratio should be 1), and `qkyt t` of each (Test checks
# every 4 KiB block of the file against the record's CRC-32s after its
# subfiles). One tree of about SIZE_MIB MiB (default 256) of random bytes
# (stored) and as much text again (LH5), archived by kytmake with and without
# `--recovery 5`; the four runs alternate for ROUNDS rounds (default 5,
# every other round in reverse order). Prints the medians and the ratios.
#
#   bench/recovery_reader.sh [BUILD_DIR]      (default build/release)
#
# Environment: SIZE_MIB, ROUNDS, BENCH_TMP (default /dev/shm), KEEP=1 leaves
# the files there. Needs python3.
set -euo pipefail
default_size=256 scratch=qkyt-recread
source "$(dirname "$0")/recovery_setup.sh" "$@"
"$build/kytmake" --recovery 5 -o "$work/r.kyt" -C "$work/tree" . >/dev/null
"$build/kytmake" -o "$work/p.kyt" -C "$work/tree" . >/dev/null
echo "archives: $(stat -c %s "$work/r.kyt") bytes with the record, $(stat -c %s "$work/p.kyt") without"

extract_once() {  # ARCHIVE
  rm -rf "$work/out" && mkdir "$work/out"
  (cd "$work/out" && seconds "$build/qkyt" x "$1")
}
test_once() { seconds "$build/qkyt" t "$1"; }
xr=() xp=() tr=() tp=()
for ((r = 0; r < rounds; r++)); do
  if ((r % 2 == 0)); then
    xr+=("$(extract_once "$work/r.kyt")"); xp+=("$(extract_once "$work/p.kyt")")
    tr+=("$(test_once "$work/r.kyt")"); tp+=("$(test_once "$work/p.kyt")")
  else
    tp+=("$(test_once "$work/p.kyt")"); tr+=("$(test_once "$work/r.kyt")")
    xp+=("$(extract_once "$work/p.kyt")"); xr+=("$(extract_once "$work/r.kyt")")
  fi
done
cmp -s "$work/out/random0.bin" "$work/tree/random0.bin" || { echo "extraction differs" >&2; exit 1; }
report=$("$build/qkyt" t "$work/r.kyt" 2>&1)
case $report in *"Recovery record: every block sound"*) ;; *) echo "no record line" >&2; exit 1 ;; esac
a=$(median "${xr[@]}") b=$(median "${xp[@]}") c=$(median "${tr[@]}") d=$(median "${tp[@]}")
echo "x: ${a} s with the record, ${b} s without;  t: ${c} s with, ${d} s without   (medians of $rounds)"
awk -v a="$a" -v b="$b" -v c="$c" -v d="$d" 'BEGIN {
  printf "x with / without = %.3f\nt with / without = %.3f\n", (b > 0 ? a / b : 0), (d > 0 ? c / d : 0) }'
