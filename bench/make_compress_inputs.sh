#!/usr/bin/env bash
# Writes the compression benchmarks' inputs into DIR, SIZE bytes each (the
# random one half that), the same on every run of one machine: text (C
# headers), binary (the first large shared library), random (seeded) and
# repeat (a record pattern). Prints the binary input's source on stderr.
#   bench/make_compress_inputs.sh DIR SIZE
set -eu  # no pipefail: head ends the text pipeline early on purpose
dir=${1:?directory}
size=${2:?bytes}
mkdir -p "$dir"
find /usr/include -name '*.h' | LC_ALL=C sort | xargs cat 2>/dev/null | head -c "$size" >"$dir/text"
# The multiarch directory first: a library installed straight into /usr/lib
# must not change the input of a machine that has one there.
lib=$({ find /usr/lib/x86_64-linux-gnu -maxdepth 1 -name '*.so*' -type f -size +4M 2>/dev/null | LC_ALL=C sort
        find /usr/lib -maxdepth 1 -name '*.so*' -type f -size +4M 2>/dev/null | LC_ALL=C sort; } | head -n 1)
head -c "$size" "$lib" >"$dir/binary"
python3 - "$dir" "$size" <<'PY'
import random, sys
d, n = sys.argv[1], int(sys.argv[2])
random.seed(20261222)
open(d + "/random", "wb").write(random.randbytes(n // 2))
out = bytearray()
i = 0
while len(out) < n:
    out += b"record %04d: state=OK flags=0x%02x value=%d\n" % (i % 500, i % 7, (i * 37) % 1000)
    i += 1
open(d + "/repeat", "wb").write(bytes(out[:n]))
PY
echo "binary input: $lib (first $size bytes)" >&2
