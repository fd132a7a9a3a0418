#!/bin/bash
# What a damaged archive still gives back: the same tree of 1,000 small
# files as a KYT archive (kytmake) and as a level-2 .lzh (jlha c2o5), the
# same damage in both (by position as a share of the file's length): 20
# blocks of 4 KiB overwritten with random bytes, or 0.01 % of the bytes
# changed, three seeds each. Each damaged copy is extracted into an empty
# directory by qkyt (answering DELETE to every CRC question) and by lhasa,
# bsdtar, 7zz and unar; the script counts the files each gives back
# byte-exact and the files each leaves that differ from the originals.
# Prints a Markdown table of the sums over the seeds.
#
#   bench/damage_recovery.sh [WORKDIR]      (default /tmp/qkyt-damage-bench)
#
# Needs cmake, a C++ compiler, python3, jlha-utils, lhasa,
# libarchive-tools (bsdtar), 7zip (7zz) and unar. QKYT and KYTMAKE name
# ready programs instead of a build.
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-/tmp/qkyt-damage-bench}
seeds=${SEEDS:-3}
rm -rf "$work/tree" "$work/copies" "$work/out"
mkdir -p "$work/tree" "$work/copies" "$work/out"

if [ -z "${QKYT:-}" ] || [ -z "${KYTMAKE:-}" ]; then
  cmake -S "$src" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DQKYT_TESTS=OFF >/dev/null
  cmake --build "$work/build" --target qkyt kytmake -j 3 >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; exit 1; }
  QKYT=$work/build/qkyt
  KYTMAKE=$work/build/kytmake
fi

# The tree: 25 directories, text of 200 bytes to 3 KiB, every seventh file
# random bytes.
python3 - "$work/tree" <<'PY'
import os, random, sys
root = sys.argv[1]
words = b"archive damage block header reader symbol the of and stream record table file data run byte".split()
r = random.Random(1000)
for i in range(1000):
    d = os.path.join(root, "d%d" % (i % 25))
    os.makedirs(d, exist_ok=True)
    size = 200 + r.randrange(3000)
    if i % 7 == 0:
        data = bytes(r.randrange(256) for _ in range(size))
    else:
        out = bytearray()
        while len(out) < size:
            out += r.choice(words) + (b"\n" if r.randrange(9) == 0 else b" ")
        data = bytes(out)
    with open(os.path.join(d, "f%d%s" % (i, ".bin" if i % 7 == 0 else ".txt")), "wb") as f:
        f.write(data)
PY

"$KYTMAKE" -o "$work/tree.kyt" -C "$work/tree" . >/dev/null
(cd "$work/tree" && find . -type f | sed 's|^\./||' | sort >"$work/files.txt" &&
  rm -f "$work/tree.lzh" && xargs jlha c2o5q "$work/tree.lzh" <"$work/files.txt" >/dev/null)

# The damaged copies: the same positions, as shares of each file's length.
python3 - "$work" "$seeds" <<'PY'
import random, sys
work, seeds = sys.argv[1], int(sys.argv[2])
for kind in ("blocks", "bytes"):
    for seed in range(1, seeds + 1):
        r = random.Random(seed * 7919 + (0 if kind == "blocks" else 1))
        if kind == "blocks":
            places = [(r.random(), bytes(r.randrange(256) for _ in range(4096))) for _ in range(20)]
        else:
            places = [(r.random(), 1 + r.randrange(255)) for _ in range(100000)]
        for ext in ("kyt", "lzh"):
            data = bytearray(open("%s/tree.%s" % (work, ext), "rb").read())
            if kind == "blocks":
                for share, block in places:
                    at = int(share * (len(data) - 4096))
                    data[at:at + 4096] = block
            else:
                for share, x in places[:max(1, len(data) // 10000)]:
                    at = int(share * len(data))
                    data[at] ^= x
            open("%s/copies/%s%d.%s" % (work, kind, seed, ext), "wb").write(data)
PY

# Extracts one copy with one tool into a fresh directory.
extract() {
  local tool=$1 copy=$2 out=$3
  rm -rf "$out" && mkdir -p "$out"
  case $tool in
    qkyt) (cd "$out" && head -c 100000 /dev/zero | tr '\0' d | timeout 120 "$QKYT" x "$copy") ;;
    lhasa) (cd "$out" && timeout 120 lhasa xfq "$copy") ;;
    bsdtar) timeout 120 bsdtar -xf "$copy" -C "$out" ;;
    7zz) timeout 120 7zz x -y -bd -o"$out" "$copy" ;;
    unar) timeout 120 unar -q -f -D -o "$out" "$copy" ;;
  esac >/dev/null 2>&1 || true
}

# Counts "exact wrong" for one extracted tree.
count() {
  python3 - "$work/tree" "$1" "$work/files.txt" <<'PY'
import os, sys
tree, out, names = sys.argv[1], sys.argv[2], sys.argv[3]
exact = wrong = 0
for name in open(names).read().split("\n"):
    if not name:
        continue
    got = os.path.join(out, name)
    if not os.path.isfile(got):
        continue
    if open(got, "rb").read() == open(os.path.join(tree, name), "rb").read():
        exact += 1
    else:
        wrong += 1
print(exact, wrong)
PY
}

echo "| Damage (sums over $seeds seeds, $((seeds * 1000)) files) | qkyt (.kyt) | lhasa | bsdtar | 7zz | unar |"
echo "|---|---|---|---|---|---|"
for kind in blocks bytes; do
  label="20 blocks of 4 KiB overwritten"
  [ $kind = bytes ] && label="0.01 % of the bytes changed"
  row="| $label |"
  for tool in qkyt lhasa bsdtar 7zz unar; do
    ext=lzh
    [ $tool = qkyt ] && ext=kyt
    exact=0 wrong=0
    for seed in $(seq 1 "$seeds"); do
      extract $tool "$work/copies/$kind$seed.$ext" "$work/out/$tool"
      read -r e w < <(count "$work/out/$tool")
      exact=$((exact + e)) wrong=$((wrong + w))
    done
    row="$row $exact back, $wrong damaged |"
  done
  echo "$row"
done
