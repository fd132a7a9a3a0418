# The common start of the recovery benchmarks, sourced with the script's
# arguments after it sets default_size (MiB) and scratch (the name of its
# scratch directory): checks the arguments and tools, makes the scratch
# directory under BENCH_TMP (removed at exit unless KEEP=1) with a tree of
# about SIZE_MIB MiB in $work/tree, and defines `seconds` (one timed run
# of a command; a failed run ends the script) and `median`.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$top/build/release}" && pwd)
rounds=${ROUNDS:-5}
size=${SIZE_MIB:-$default_size}
case $rounds in ''|*[!0-9]*|0) echo "ROUNDS must be a positive number, not '$rounds'" >&2; exit 1 ;; esac
case $size in ''|*[!0-9]*|0) echo "SIZE_MIB must be a positive number, not '$size'" >&2; exit 1 ;; esac
for tool in python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
[ -x "$build/qkyt" ] && [ -x "$build/kytmake" ] || { echo "build qkyt and kytmake in $build first" >&2; exit 1; }

work=$(mktemp -d "${BENCH_TMP:-/dev/shm}/$scratch.XXXXXX")
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree"
python3 "$top/bench/recovery_tree.py" "$work/tree" "$size"

seconds() {  # seconds of one run of the command, to the millisecond
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  end=$(date +%s%N)
  awk -v n=$((end - start)) 'BEGIN { printf "%.3f", n / 1e9 }'
}
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
