#!/bin/sh
# Compares the LH5 compressor with Debian's jlha on the same inputs: text
# (C headers), binary (a large shared library), seeded random bytes and a
# repetitive pattern, each a few MB. Prints a Markdown table of compressed
# sizes and times; every stream of ours is also checked with `lhasa t`.
#
#   bench/compare_jlha.sh [WORKDIR]      (default /tmp/qkyt-lh5-bench)
#
# Needs cmake, a C++ compiler, python3, jlha-utils (jlha, libjlha-java),
# javac and lhasa. jlha stores members as -lh0- when -lh5- would not be
# smaller; the ForceLh5 driver (tools/ForceLh5.java beside the shared notes,
# or $FORCELH5) always writes -lh5-.
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-/tmp/qkyt-lh5-bench}
size=${BENCH_BYTES:-4000000}
force=${FORCELH5:-/work/shared/tools/ForceLh5.java}
jar=${JLHA_JAR:-/usr/share/java/jlha.jar}
mkdir -p "$work/in" "$work/out"

cmake -S "$src" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DQKYT_TESTS=OFF >/dev/null
make -C "$work/build" lh5_compress_bench >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; exit 1; }
bench=$work/build/lh5_compress_bench

bash "$(dirname "$0")/make_compress_inputs.sh" "$work/in" "$size"

# Our streams, wrapped in a level-0 .lzh member each and tested by lhasa.
"$bench" -r 3 -o "$work/out" "$work/in/text" "$work/in/binary" "$work/in/random" "$work/in/repeat" >"$work/ours.txt"
python3 - "$work" <<'PY'
import struct, sys
w = sys.argv[1]
def crc16(b):
    c = 0
    for x in b:
        c ^= x
        for _ in range(8):
            c = (c >> 1) ^ 0xA001 if c & 1 else c >> 1
    return c
for name in ("text", "binary", "random", "repeat"):
    data = open(f"{w}/in/{name}", "rb").read()
    s = open(f"{w}/out/{name}.lh5", "rb").read()
    h = b"-lh5-" + struct.pack("<IIIBBB", len(s), len(data), 0x00210000, 0x20, 0, len(name)) + name.encode()
    h += struct.pack("<H", crc16(data))
    open(f"{w}/out/{name}.lzh", "wb").write(bytes([len(h), sum(h) & 255]) + h + s + b"\0")
PY
for name in text binary random repeat; do
  lhasa t "$work/out/$name.lzh" >/dev/null 2>&1 || { echo "lhasa rejects our stream of $name" >&2; exit 1; }
done

# jlha's streams, with the time of each run (the JVM start included).
if [ -f "$force" ]; then
  cp "$force" "$work/ForceLh5.java"
  (cd "$work" && javac -cp "$jar" ForceLh5.java)
fi
now() { date +%s.%N; }
packed() { lhasa v "$1" | awk 'NR==3 {print $2, $5}'; }
: >"$work/empty"
t0=$(now); (cd "$work" && java -cp "$jar:." ForceLh5 "$work/out/empty.lzh" empty); t1=$(now)
jvm=$(echo "$t1 - $t0" | bc)

printf '| input | bytes | ours -lh5- | ours MB/s | jlha c2o5 | jlha -lh5- (forced) | jlha s | ours vs jlha -lh5- |\n'
printf '|---|---:|---:|---:|---:|---:|---:|---:|\n'
for name in text binary random repeat; do
  f=$work/in/$name
  bytes=$(wc -c <"$f")
  ours=$(awk -v n="$name" '$1 == n {print $3}' "$work/ours.txt")
  speed=$(awk -v n="$name" '$1 == n {print $5}' "$work/ours.txt")
  rm -f "$work/out/j_$name.lzh" "$work/out/f_$name.lzh"
  (cd "$work/in" && jlha c2o5 "$work/out/j_$name.lzh" "$name" >/dev/null)
  set -- $(packed "$work/out/j_$name.lzh")
  jl="$1 ($2)"
  t0=$(now); (cd "$work/in" && java -cp "$jar:$work" ForceLh5 "$work/out/f_$name.lzh" "$name"); t1=$(now)
  set -- $(packed "$work/out/f_$name.lzh")
  fl=$1
  secs=$(echo "$t1 - $t0" | bc)
  delta=$(echo "scale=2; 100 * ($ours - $fl) / $fl" | bc)
  printf '| %s | %s | %s | %s | %s | %s | %.2f | %s %% |\n' "$name" "$bytes" "$ours" "$speed" "$jl" "$fl" "$secs" "$delta"
done
printf '\njlha times include the JVM start (%.2f s for an empty file).\n' "$jvm"
