#!/usr/bin/env bash
# kytmake's peak memory (maximum resident set, from /usr/bin/time -v) for
# inputs of a given size: one file of SIZE bytes (at most 4095 MiB, as a
# file must stay under 4 GiB) and a tree of files that add up to SIZE, each
# three quarters text-like (compressible) and a quarter random. A file's
# stored data must stay under 512 MiB, so above 1 GiB the one file is a
# record pattern with a little random in it instead (about 1:16). Runs each level and thread count given and prints a
# table; the inputs are made in WORKDIR (on disk, not a small tmpfs) and
# removed at the end.
#   bench/kytmake_memory.sh KYTMAKE WORKDIR SIZE_MIB [LEVEL:THREADS ...]
#   e.g. bench/kytmake_memory.sh build/release/kytmake /var/tmp/kmem 1024 5:1 5:4 5:8 9:4
set -eu
kytmake=$(realpath "${1:?kytmake binary}")
work=${2:?work directory}
mib=${3:?size in MiB}
shift 3
runs=("$@")
[ ${#runs[@]} -gt 0 ] || runs=(5:1 5:4 5:8 9:4)
mkdir -p "$work"
work=$(realpath "$work")
trap 'rm -rf "$work/in-file" "$work/in-tree" "$work/out.kyt"' EXIT

python3 - "$work" "$mib" <<'PY'
import os, random, sys
work, mib = sys.argv[1], int(sys.argv[2])
random.seed(20270103)
words = [b"state", b"value", b"record", b"flags", b"struct", b"return", b"const", b"static", b"int", b"char"]
def chunk(n):
    # Three quarters lines of words and numbers, a quarter random bytes.
    out = bytearray()
    while len(out) < n * 3 // 4:
        out += b" ".join(random.choice(words) for _ in range(8)) + b" %d\n" % random.randrange(100000)
    out = out[: n * 3 // 4]
    out += random.randbytes(n - len(out))
    return bytes(out)
block = 1 << 20
os.makedirs(work + "/in-file", exist_ok=True)
with open(work + "/in-file/big.bin", "wb") as f:
    pattern = [chunk(block) for _ in range(16)]
    if mib <= 1024:
        for i in range(mib):
            f.write(pattern[i % 16][i % 7:] + pattern[(i + 1) % 16][: i % 7])
    else:
        for i in range(min(mib, 4095)):
            out = bytearray()
            j = i * 20000
            while len(out) < block - 4096:
                out += b"record %06d: state=OK flags=0x%02x value=%d\n" % (j % 100000, j % 7, (j * 37) % 1000)
                j += 1
            out = out[: block - 4096] + random.randbytes(4096)
            f.write(out)
# The tree: directories of files from 1 KiB to 4 MiB.
left = mib << 20
n = 0
while left > 0:
    d = "%s/in-tree/d%03d/e%02d" % (work, n // 100, n % 7)
    os.makedirs(d, exist_ok=True)
    size = min(left, random.choice([1 << 10, 16 << 10, 200 << 10, 1 << 20, 4 << 20]))
    with open("%s/f%06d" % (d, n), "wb") as f:
        p = pattern[n % 16]
        f.write((p * (size // len(p) + 1))[n % 5000 : n % 5000 + size])
    left -= size
    n += 1
PY

peak() {  # the maximum resident set in KiB of the command
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'
}
printf '%-10s %-6s %-8s %12s %12s\n' input level threads "peak MiB" "archive MiB"
for input in file tree; do
  for run in "${runs[@]}"; do
    level=${run%%:*}
    threads=${run##*:}
    kib=$(peak "$kytmake" "-$level" -j "$threads" -o "$work/out.kyt" -C "$work/in-$input" .)
    if [ ! -f "$work/out.kyt" ]; then
      echo "$input -$level -j $threads: kytmake failed" >&2
      exit 1
    fi
    size=$(stat -c %s "$work/out.kyt")
    printf '%-10s %-6s %-8s %12.1f %12.1f\n' "$input" "-$level" "$threads" "$(echo "$kib / 1024" | bc -l)" \
      "$(echo "$size / 1048576" | bc -l)"
    rm -f "$work/out.kyt"
  done
done
