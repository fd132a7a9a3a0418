#!/usr/bin/env bash
# What checking a sound archive against its recovery record costs beside
# extracting it: `kytmake --check A` (every 4 KiB block's CRC-32 against the
# record's index) and `qkyt x A` into a fresh directory, on one archive of
# about SIZE_MIB MiB (default 1024) made with `kytmake --recovery 5` from
# random bytes (stored) and as much text again (LH5, about a sixth of the
# archive), alternating for ROUNDS
# rounds (default 5, every other round in reverse order). Prints the median
# seconds of each and the check/extract ratio.
#
#   bench/recovery_check.sh [BUILD_DIR]      (default build/release)
#
# Environment: SIZE_MIB, ROUNDS, BENCH_TMP (default /dev/shm), KEEP=1 leaves
# the files there. Needs python3.
set -euo pipefail
default_size=1024 scratch=qkyt-recovery
source "$(dirname "$0")/recovery_setup.sh" "$@"
"$build/kytmake" --recovery 5 -o "$work/a.kyt" -C "$work/tree" .
echo "archive: $(stat -c %s "$work/a.kyt") bytes"

check_once() { seconds "$build/kytmake" --check "$work/a.kyt"; }
extract_once() {
  rm -rf "$work/out" && mkdir "$work/out"
  (cd "$work/out" && seconds "$build/qkyt" x "$work/a.kyt")
}
checks=() extracts=()
for ((r = 0; r < rounds; r++)); do
  if ((r % 2 == 0)); then
    checks+=("$(check_once)"); extracts+=("$(extract_once)")
  else
    extracts+=("$(extract_once)"); checks+=("$(check_once)")
  fi
done
cmp -s "$work/out/random0.bin" "$work/tree/random0.bin" || { echo "extraction differs" >&2; exit 1; }
c=$(median "${checks[@]}") x=$(median "${extracts[@]}")
echo "check (kytmake --check): ${c} s   extract (qkyt x): ${x} s   (medians of $rounds)"
awk -v c="$c" -v x="$x" 'BEGIN { printf "check / extract = %.3f\n", (x > 0 ? c / x : 0) }'
