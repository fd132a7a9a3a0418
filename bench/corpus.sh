#!/usr/bin/env bash
# kytmake's levels against Debian's jlha (`jlha c2o5`, -lh5-) on a corpus of
# real files of this machine, and the speed of the levels on one large input.
#
# The corpus: 40 programs from /usr/bin, 30 shared libraries from
# /usr/lib/x86_64-linux-gnu, 30 texts from /usr/share/doc and
# /usr/share/common-licenses and 30 headers from /usr/include, each list
# cut to a size range, freed of duplicate contents and chosen by a hash of
# their names, so that one machine gives the same corpus on every run and
# a package installed or removed changes it by a file or two at most.
# Each file is copied to WORKDIR/corpus and packed on its own by jlha and
# by `kytmake -N -j 1` for N = 1..9; the bytes stored are compared
# (both store a file when -lh5- is not smaller: kytmake's --list shows what
# it stored, `lhasa v` what jlha did).
#
# Per level it prints: the files stored in no more bytes than jlha's
# (count/total), the sum of the bytes stored against jlha's sum, and the
# three files it loses most on. Then the speed: jlha's JVM start makes a
# speed per small file meaningless, so every level and jlha (its start
# included) pack the 128 MiB text + binary input (4 MB of /usr/include
# headers and 4 MB of a large shared library, repeated) with -j 1, RUNS
# rounds alternated, medians.
#
#   bench/corpus.sh [WORKDIR]                    (default /tmp/qkyt-corpus)
#   RUNS=5 BIG_MIB=128 LEVELS="1 5 9" bench/corpus.sh
#   SPEED=0 bench/corpus.sh                      (the corpus table alone)
#   CORPUS=0 bench/corpus.sh                     (the speed table alone)
#   KYTMAKE=build/release/kytmake bench/corpus.sh  (that kytmake, not a fresh build)
#
# Needs cmake, a C++ compiler, python3, jlha-utils, lhasa and bc.
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-/tmp/qkyt-corpus}
runs=${RUNS:-5}
big_mib=${BIG_MIB:-128}
levels=${LEVELS:-1 2 3 4 5 6 7 8 9}
speed=${SPEED:-1}
corpus=${CORPUS:-1}
mkdir -p "$work/out"

if [ -n "${KYTMAKE:-}" ]; then
  kytmake=$KYTMAKE
else
  cmake -S "$src" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DQKYT_TESTS=OFF >/dev/null
  cmake --build "$work/build" -j 4 --target kytmake >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; exit 1; }
  kytmake=$work/build/kytmake
fi

# pick COUNT MIN MAX PREFIX: of the file names on stdin (regular files, not
# links), those of MIN..MAX bytes with a content not seen before (in name
# order), the COUNT whose names hash lowest: a file added to or taken from
# the machine changes the choice by that file at most. Copied as
# corpus/PREFIX-DIR-NAME.
pick() {
  local count=$1 min=$2 max=$3 prefix=$4
  LC_ALL=C sort -u | while read -r f; do
    [ -f "$f" ] && [ ! -L "$f" ] || continue
    s=$(stat -c %s "$f")
    [ "$s" -ge "$min" ] && [ "$s" -le "$max" ] && printf '%s %s\n' "$(md5sum <"$f" | cut -c1-32)" "$f"
  done | awk '!seen[$1]++ {print $2}' | while read -r f; do
    printf '%s %s\n' "$(printf '%s' "$f" | md5sum | cut -c1-32)" "$f"
  done | LC_ALL=C sort | head -n "$count" | cut -d' ' -f2- >"$work/list.$prefix"
  while read -r f; do
    # the directory's name too: many texts share a base name (copyright)
    cp "$f" "$work/corpus/$prefix-$(basename "$(dirname "$f")" | tr ' ' _)-$(basename "$f" | tr ' ' _)"
  done <"$work/list.$prefix"
}

stored_jlha() {
  rm -f "$work/out/j.lzh"
  (cd "$(dirname "$1")" && jlha c2o5 "$work/out/j.lzh" "$(basename "$1")") >/dev/null 2>&1
  lhasa v "$work/out/j.lzh" | awk 'NR == 3 {print $2}'
}
stored_ours() {
  "$kytmake" "$@" -j 1 --created 0 --list -o "$work/out/k.kyt" | awk 'NR == 1 {print $3}'
}

if [ "$corpus" = 1 ]; then
rm -rf "$work/corpus"
mkdir -p "$work/corpus"
find /usr/bin -maxdepth 1 -type f | pick 40 20000 8000000 bin
find /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -name '*.so*' | pick 30 20000 16000000 lib
{ find /usr/share/doc -type f ! -name '*.gz' ! -name '*.png' ! -name '*.jpg' ! -name '*.gif' ! -name '*.svg*';
  find /usr/share/common-licenses -type f; } | pick 30 2000 4000000 txt
find /usr/include -type f -name '*.h' | pick 30 4000 1000000 hdr

# The bytes stored for each file: jlha's, then kytmake's at each level.
: >"$work/sizes"
for f in "$work"/corpus/*; do
  line="$(basename "$f") $(stat -c %s "$f") $(stored_jlha "$f")"
  for l in $levels; do line="$line $(stored_ours -"$l" "$f")"; done
  echo "$line" >>"$work/sizes"
done

files=$(wc -l <"$work/sizes")
printf '\nCorpus: %s files, %s bytes; jlha stores them in %s bytes.\n\n' "$files" \
  "$(awk '{s += $2} END {print s}' "$work/sizes")" "$(awk '{s += $3} END {print s}' "$work/sizes")"
printf '| level | files no larger than jlha | sum vs jlha | largest losses |\n|---:|---:|---:|---|\n'
col=4
for l in $levels; do
  awk -v c=$col -v l="$l" '
    { j += $3; o += $c; if ($c <= $3) ok++; d[NR] = 100 * ($c - $3) / $3; n[NR] = $1 }
    END {
      losses = ""
      for (k = 0; k < 3; k++) {
        w = 0; for (i = 1; i <= NR; i++) if (d[i] > 0 && (w == 0 || d[i] > d[w])) w = i
        if (w == 0) break
        losses = losses sprintf("%s%s %+.1f %%", losses == "" ? "" : ", ", n[w], d[w]); d[w] = -1e9
      }
      printf "| -%s | %d/%d | %+.2f %% | %s |\n", l, ok, NR, 100 * (o - j) / j, losses
    }' "$work/sizes"
  col=$((col + 1))
done
fi
[ "$speed" = 1 ] || exit 0

# The large input: the text and binary inputs repeated, then cut.
mkdir -p "$work/in"
bash "$(dirname "$0")/make_compress_inputs.sh" "$work/in" 4000000 2>/dev/null
big=$work/in/big
: >"$big"
while [ "$(wc -c <"$big")" -lt $((big_mib * 1048576)) ]; do cat "$work/in/text" "$work/in/binary" >>"$big"; done
head -c $((big_mib * 1048576)) "$big" >"$big.cut" && mv "$big.cut" "$big"

now() { date +%s.%N; }
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
timed() { t0=$(now); "$@" >/dev/null 2>&1; t1=$(now); echo "$t1 - $t0" | bc; }
jlha_run() { rm -f "$work/out/j.lzh"; (cd "$(dirname "$1")" && jlha c2o5 "$work/out/j.lzh" "$(basename "$1")"); }
: >"$work/t_jlha"
for l in $levels; do : >"$work/t_$l"; done
r=0
while [ $r -lt "$runs" ]; do
  timed jlha_run "$big" >>"$work/t_jlha"
  for l in $levels; do timed "$kytmake" -"$l" -j 1 --created 0 -o "$work/out/k.kyt" "$big" >>"$work/t_$l"; done
  r=$((r + 1))
done
jt=$(median <"$work/t_jlha")
js=$(stored_jlha "$big")
printf '\nThe %s MiB input, -j 1, medians of %s alternated rounds: jlha %.2f s, %s bytes.\n\n' "$big_mib" "$runs" "$jt" "$js"
printf '| level | seconds | MB/s | vs jlha speed | bytes stored | vs jlha size |\n|---:|---:|---:|---:|---:|---:|\n'
for l in $levels; do
  t=$(median <"$work/t_$l")
  s=$(stored_ours -"$l" "$big")
  printf '| -%s | %.2f | %.1f | %.2f× | %s | %+.2f %% |\n' "$l" "$t" "$(echo "$big_mib * 1.048576 / $t" | bc -l)" \
    "$(echo "$jt / $t" | bc -l)" "$s" "$(echo "100 * ($s - $js) / $js" | bc -l)"
done
