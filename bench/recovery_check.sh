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
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build/release}" && pwd)
rounds=${ROUNDS:-5}
size=${SIZE_MIB:-1024}
case $rounds in ''|*[!0-9]*|0) echo "ROUNDS must be a positive number, not '$rounds'" >&2; exit 1 ;; esac
case $size in ''|*[!0-9]*|0) echo "SIZE_MIB must be a positive number, not '$size'" >&2; exit 1 ;; esac
for tool in python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
[ -x "$build/qkyt" ] && [ -x "$build/kytmake" ] || { echo "build qkyt and kytmake in $build first" >&2; exit 1; }

work=$(mktemp -d "${BENCH_TMP:-/dev/shm}/qkyt-recovery.XXXXXX")
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree"
python3 "$top/bench/recovery_tree.py" "$work/tree" "$size"
"$build/kytmake" --recovery 5 -o "$work/a.kyt" -C "$work/tree" .
echo "archive: $(stat -c %s "$work/a.kyt") bytes"

seconds() {  # seconds of one run of the command, to the millisecond
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  end=$(date +%s%N)
  awk -v n=$((end - start)) 'BEGIN { printf "%.3f", n / 1e9 }'
}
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
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
c=$(median "${checks[@]}") x=$(median "${extracts[@]}")
echo "check (kytmake --check): ${c} s   extract (qkyt x): ${x} s   (medians of $rounds)"
awk -v c="$c" -v x="$x" 'BEGIN { printf "check / extract = %.3f\n", (x > 0 ? c / x : 0) }'
