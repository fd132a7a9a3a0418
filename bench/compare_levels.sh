#!/bin/sh
# kytmake's levels against Debian's jlha (-lh5-, `jlha c2o5`, its JVM start
# included) on the same inputs: text (C headers), binary (a large shared
# library), seeded random bytes and a repetitive record pattern. Runs are
# alternated (jlha, then every level) and each time is the median of RUNS.
# Prints, per input and level, the LH5 bytes stored, the size against
# jlha's, MB/s and the speed against jlha's, all with -j 1; then the
# default level's cost of verification, and the speed-up of -j 1, 2, 4, 8
# and all cores on a 64 MiB input.
#
#   bench/compare_levels.sh [WORKDIR]     (default /tmp/qkyt-level-bench)
#   RUNS=7 BENCH_BYTES=4000000 SCALE_MIB=64 bench/compare_levels.sh
#
# Needs cmake, a C++ compiler, python3, jlha-utils and lhasa.
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-/tmp/qkyt-level-bench}
size=${BENCH_BYTES:-4000000}
runs=${RUNS:-5}
scale=${SCALE_MIB:-64}
mkdir -p "$work/in" "$work/out"

cmake -S "$src" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DQKYT_TESTS=OFF >/dev/null
cmake --build "$work/build" -j 4 --target kytmake >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; exit 1; }
kytmake=$work/build/kytmake

bash "$(dirname "$0")/make_compress_inputs.sh" "$work/in" "$size"

now() { date +%s.%N; }
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
# seconds of one run of a command
timed() { t0=$(now); "$@" >/dev/null 2>&1; t1=$(now); echo "$t1 - $t0" | bc; }
ours() { "$kytmake" "$@" --created 0 -o "$work/out/k.kyt" ; }
stored() { "$kytmake" "$@" --created 0 --list -o "$work/out/k.kyt" | tail -n 2 | head -n 1 | awk '{print $NF}'; }
jlha_run() { rm -f "$work/out/j.lzh"; (cd "$(dirname "$1")" && jlha c2o5 "$work/out/j.lzh" "$(basename "$1")"); }

levels="1 2 3 4 5 6 7 8 9"
printf '| input | level | LH5 bytes | vs jlha size | MB/s | vs jlha speed |\n|---|---:|---:|---:|---:|---:|\n'
for name in text binary random repeat; do
  f=$work/in/$name
  bytes=$(wc -c <"$f")
  jlha_run "$f" >/dev/null 2>&1
  jsize=$(lhasa v "$work/out/j.lzh" | awk 'NR==3 {print $2}')
  : >"$work/t_jlha"
  for l in $levels noverify; do : >"$work/t_$l"; done
  r=0
  while [ $r -lt "$runs" ]; do
    timed jlha_run "$f" >>"$work/t_jlha"
    for l in $levels; do timed ours -$l -j 1 "$f" >>"$work/t_$l"; done
    timed ours -j 1 --no-verify "$f" >>"$work/t_noverify"
    r=$((r + 1))
  done
  jt=$(median <"$work/t_jlha")
  printf '| %s | jlha | %s | | %.1f | |\n' "$name" "$jsize" "$(echo "$bytes / 1000000 / $jt" | bc -l)"
  for l in $levels; do
    t=$(median <"$work/t_$l")
    s=$(stored -$l -j 1 "$f")
    printf '| %s | -%s | %s | %+.2f %% | %.1f | %.2f× |\n' "$name" "$l" "$s" \
      "$(echo "100 * ($s - $jsize) / $jsize" | bc -l)" "$(echo "$bytes / 1000000 / $t" | bc -l)" "$(echo "$jt / $t" | bc -l)"
  done
  dv=$(median <"$work/t_5"); nv=$(median <"$work/t_noverify")
  echo "$name $(echo "100 * ($dv - $nv) / $nv" | bc -l)" >>"$work/verify_cost"
done
echo
: >"$work/verify_cost.txt"
awk '{printf "verification at the default level, %s: %+.1f %% of the time without it\n", $1, $2}' "$work/verify_cost"
rm -f "$work/verify_cost"

# The scaling input: the text and binary inputs repeated, then cut, to SCALE_MIB.
big=$work/in/big
: >"$big"
while [ "$(wc -c <"$big")" -lt $((scale * 1048576)) ]; do cat "$work/in/text" "$work/in/binary" >>"$big"; done
head -c $((scale * 1048576)) "$big" >"$big.cut" && mv "$big.cut" "$big"
cores=$(nproc)
echo
printf '| -j | seconds | MB/s | speed-up | vs jlha speed |\n|---:|---:|---:|---:|---:|\n'
: >"$work/t_jlha"
for j in 1 2 4 8 "$cores"; do : >"$work/s_$j"; done
r=0
while [ $r -lt "$runs" ]; do
  timed jlha_run "$big" >>"$work/t_jlha"
  for j in 1 2 4 8 "$cores"; do timed ours -j "$j" "$big" >>"$work/s_$j"; done
  r=$((r + 1))
done
jt=$(median <"$work/t_jlha")
one=$(median <"$work/s_1")
for j in 1 2 4 8 "$cores"; do
  t=$(median <"$work/s_$j")
  printf '| %s | %.2f | %.1f | %.2f× | %.2f× |\n' "$j" "$t" "$(echo "$scale * 1.048576 / $t" | bc -l)" \
    "$(echo "$one / $t" | bc -l)" "$(echo "$jt / $t" | bc -l)"
done
printf '\njlha on the %s MiB input: %.2f s; %s cores here.\n' "$scale" "$jt" "$cores"
