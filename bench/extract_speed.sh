#!/usr/bin/env bash
# Extraction speed of `qkyt x` beside bsdtar and lhasa on the same -lh5-
# streams, and the many-files case.
#
#   bench/extract_speed.sh [BUILD_DIR]      (default build/release)
#
# Makes the corpus (text, binary, literal, repeat, random; see make_corpus
# below), packs each input with `jlha c2o5` into a one-member .lzh and gives
# the self-extracting file the same stream (kytmake --lh5-stream). Then runs
# every extractor ROUNDS times (default 7), alternating (every other round
# in reverse order), each into a fresh empty directory on tmpfs, checks
# every output against the original, and prints medians (MB/s of output),
# the ratios to bsdtar and peak RSS (/usr/bin/time -v). Needs jlha-utils,
# lhasa, libarchive-tools, python3.
#
# The many-files part extracts three trees of 20,000 files of 1 KiB, each
# by `qkyt x` (stored names), `qkyt x -ln` (8.3 names) and `bsdtar -xf` of
# the same tree packed by jlha, and prints the stored-name/8.3 ratio of
# each tree:
#   flat    one directory (d00/f00000.txt ...)
#   spread  20 directories (d00/ ... d19/)
#   dirs    20,000 directories, one file each (d00000/f.txt ...)
# Every name is 8.3-clean, so both name modes write the same tree.
#
# Environment:
#   PARTS     "streams files" (the default): the one-member inputs and all
#             the many-files trees; "files" alone for the trees, or any of
#             flat, spread, dirs for those trees alone.
#   ROUNDS    rounds of every command (default 7); the median is reported.
#   RUN_LIMIT seconds one run may take before the script stops with an
#             error (default 1800; generous, as the stored-name run on the
#             dirs tree has taken about 100 s).
#   BENCH_TMP where the corpus and the runs go (default /dev/shm); KEEP=1
#             leaves them there.
#   BEFORE    another qkyt binary (an earlier build) to run on the
#             many-files trees in the same rounds, in both name modes: its
#             rows are marked "(before)" and the script prints what this
#             build costs or saves against it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build/release}" && pwd)
rounds=${ROUNDS:-7}
parts=${PARTS:-streams files}
run_limit=${RUN_LIMIT:-1800}
before=${BEFORE:-}
if [ -n "$before" ]; then
  [ -x "$before" ] || { echo "BEFORE is not an executable: $before" >&2; exit 1; }
  before=$(cd "$(dirname "$before")" && pwd)/$(basename "$before")
fi
case $rounds in ''|*[!0-9]*|0) echo "ROUNDS must be a positive number, not '$rounds'" >&2; exit 1 ;; esac
case $run_limit in ''|*[!0-9]*|0) echo "RUN_LIMIT must be a positive number of seconds, not '$run_limit'" >&2; exit 1 ;; esac
singles=""
trees=""
for part in $parts; do
  case $part in
    streams) singles="text binary literal repeat random" ;;
    files) trees="flat spread dirs" ;;
    flat|spread|dirs) trees="$trees $part" ;;
    *) echo "unknown part '$part' (streams, files, flat, spread, dirs)" >&2; exit 1 ;;
  esac
done
# The trees in their fixed order, each once.
trees=$(for t in flat spread dirs; do case " $trees " in *" $t "*) printf '%s ' "$t" ;; esac; done)
[ -n "$singles$trees" ] || { echo "PARTS chooses nothing" >&2; exit 1; }
for tool in jlha lhasa bsdtar python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
[ -x "$build/qkyt" ] && [ -x "$build/kytmake" ] || { echo "build qkyt and kytmake in $build first" >&2; exit 1; }

shm=${BENCH_TMP:-/dev/shm}
work=$(mktemp -d "$shm/qkyt-bench.XXXXXX")
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
corpus="$work/corpus"
mkdir -p "$corpus"

[ -z "$singles" ] || python3 - "$corpus" <<'EOF'
import gzip, os, random, sys
out = sys.argv[1]
MiB = 1 << 20

def fill(parts, size):
    data = bytearray()
    while len(data) < size:
        for p in parts:
            data += p
            if len(data) >= size:
                break
    return bytes(data[:size])

def text_corpus():
    seen, parts = set(), []
    files = []
    for root in ("/usr/share/common-licenses", "/usr/share/doc"):
        for d, _, names in os.walk(root):
            for n in names:
                files.append(os.path.join(d, n))
    for path in sorted(files):
        try:
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            raw = open(path, "rb").read()
            if os.path.basename(path).startswith("changelog") and path.endswith(".gz"):
                raw = gzip.decompress(raw)
            elif path.endswith(".gz"):
                continue
        except Exception:
            continue
        if not raw or b"\0" in raw or raw in seen:
            continue
        seen.add(raw)
        parts.append(raw)
    return fill(parts, 64 * MiB)

def elf_files(root):
    found = []
    for d, _, names in os.walk(root):
        for n in sorted(names):
            p = os.path.join(d, n)
            try:
                if os.path.islink(p) or not os.path.isfile(p):
                    continue
                with open(p, "rb") as f:
                    if f.read(4) == b"\x7fELF":
                        found.append(p)
            except Exception:
                pass
    return sorted(found)

def binary_corpus():
    a, b = elf_files("/usr/bin"), elf_files("/usr/lib")
    parts = []
    for i in range(max(len(a), len(b))):
        for lst in (a, b):
            if i < len(lst):
                parts.append(open(lst[i], "rb").read()[:MiB])
    return fill(parts, 64 * MiB)

rnd = random.Random(20240101)
alphabet = bytes(rnd.sample(range(256), 192))
corpus = {
    "text": text_corpus(),
    "binary": binary_corpus(),
    "literal": bytes(alphabet[rnd.randrange(192)] for _ in range(16 * MiB)),
    "repeat": fill([b"The quick brown fox jumps over the lazy dog\n"], 64 * MiB),
    "random": rnd.randbytes(16 * MiB),
}
for name, data in corpus.items():
    os.makedirs(os.path.join(out, name), exist_ok=True)
    open(os.path.join(out, name, name + ".dat"), "wb").write(data)
EOF

# The many-files trees (see the top): 20,000 files of 1 KiB each, in one
# directory, over 20 directories, or one to a directory. Each tree has its
# own seed, so its files are the same whichever trees are made.
[ -z "$trees" ] || python3 - "$corpus" $trees <<'EOF'
import os, random, sys
out = sys.argv[1]
words = [b"archive", b"record", b"window", b"symbol", b"table", b"stream", b"the", b"of", b"and"]
layouts = {
    "flat": (7, lambda i: ("d00", "f%05d.txt" % i)),
    "spread": (8, lambda i: ("d%02d" % (i % 20), "f%05d.txt" % i)),
    "dirs": (9, lambda i: ("d%05d" % i, "f.txt")),
}
for tree in sys.argv[2:]:
    seed, place = layouts[tree]
    rnd = random.Random(seed)
    for i in range(20000):
        sub, name = place(i)
        d = os.path.join(out, tree, sub)
        os.makedirs(d, exist_ok=True)
        line = b" ".join(rnd.choice(words) for _ in range(200))
        open(os.path.join(d, name), "wb").write(line + b"\n")
EOF
for tree in $trees; do
  find "$corpus/$tree" -type f -exec truncate -s 1024 {} +
done

# The member's compressed bytes of a one-member level-2 .lzh.
member_stream() {
  python3 - "$1" "$2" <<'EOF'
import sys
raw = open(sys.argv[1], "rb").read()
size = raw[0] | raw[1] << 8
method = raw[2:7]
packed = int.from_bytes(raw[7:11], "little")
open(sys.argv[2], "wb").write(raw[size:size + packed])
print(method.decode())
EOF
}

echo "packing with jlha ..." >&2
for name in $singles; do
  d="$corpus/$name"
  (cd "$d" && jlha c2o5q "$name.lzh" "$name.dat" >/dev/null)
  method=$(member_stream "$d/$name.lzh" "$d/$name.stream")
  if [ "$method" = "-lh5-" ]; then
    "$build/kytmake" --sfx "$build/qkyt" -o "$d/$name.sfx" -C "$d" --lh5-stream "$name.dat=$d/$name.stream" "$name.dat"
  else
    "$build/kytmake" --sfx "$build/qkyt" -o "$d/$name.sfx" -C "$d" --store "$name.dat"
  fi
  if [ "$name" = text ]; then
    "$build/kytmake" --sfx "$build/qkyt" -o "$d/text-6.sfx" -e text -C "$d" --lh5-stream "text.dat=$d/text.stream" text.dat
    "$build/kytmake" --sfx "$build/qkyt" -o "$d/text-7.sfx" -e ascii -C "$d" --lh5-stream "text.dat=$d/text.stream" text.dat
  fi
done
for tree in $trees; do
  (cd "$corpus/$tree" && jlha c2o5q "../$tree.lzh" d* >/dev/null)
  "$build/kytmake" --sfx "$build/qkyt" -o "$corpus/$tree.sfx" -C "$corpus/$tree" .
  [ -z "$before" ] || "$build/kytmake" --sfx "$before" -o "$corpus/$tree.before.sfx" -C "$corpus/$tree" .
done

echo "running $rounds rounds ..." >&2
BENCH_DIR="$top/bench" python3 - "$corpus" "$rounds" "$work/run" "$run_limit" "$singles" "$trees" "$before" <<'EOF'
import filecmp, os, shutil, statistics, subprocess, sys, threading, time
sys.path.insert(0, os.environ["BENCH_DIR"])
from runs import in_turn, peak_rss_kib
corpus, rounds, run, run_limit = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
before = sys.argv[7] if len(sys.argv) > 7 else ""
singles, trees_chosen = sys.argv[5].split(), sys.argv[6].split()

def out_file(d, name):
    # qkyt writes 8.3 upper-case names.
    for cand in (name, name.upper()):
        p = os.path.join(d, cand)
        if os.path.exists(p):
            return p
    raise SystemExit("no output %s in %s" % (name, d))

def commands(name):
    d = os.path.join(corpus, name)
    q = {"qkyt": [os.path.join(d, name + ".sfx"), "x"],
         "bsdtar": ["bsdtar", "-xf", os.path.join(d, name + ".lzh")],
         "lhasa": ["lhasa", "xq", os.path.join(d, name + ".lzh")]}
    if name == "text":
        q["qkyt TEXT"] = [os.path.join(d, "text-6.sfx"), "x"]
        q["qkyt 7-bit"] = [os.path.join(d, "text-7.sfx"), "x"]
    return q

def check_single(name, d):
    want = os.path.join(corpus, name, name + ".dat")
    got = out_file(d, name + ".dat")
    if not filecmp.cmp(want, got, shallow=False):
        raise SystemExit("%s: wrong output in %s" % (name, got))

def check_tree(tree, d):
    src = os.path.join(corpus, tree)
    n = 0
    for sub in sorted(os.listdir(src)):
        for f in os.listdir(os.path.join(src, sub)):
            got = out_file(os.path.join(d, sub.upper()) if os.path.isdir(os.path.join(d, sub.upper())) else os.path.join(d, sub), f)
            if not filecmp.cmp(os.path.join(src, sub, f), got, shallow=False):
                raise SystemExit("%s: wrong output %s" % (tree, got))
            n += 1
    if n != 20000:
        raise SystemExit("%s: %d files" % (tree, n))

def once(cmd, check):
    if os.path.exists(run):
        shutil.rmtree(run)
    os.makedirs(run)
    # The limit is a timer that kills the run: a wait with a timeout polls
    # (sleeps of up to 50 ms) and would round every time to those steps.
    start = time.perf_counter()
    p = subprocess.Popen(cmd, cwd=run, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    limit = threading.Timer(run_limit, p.kill)
    limit.start()
    code = p.wait()
    took = time.perf_counter() - start
    limit.cancel()
    if took >= run_limit:
        raise SystemExit("%s: still running after %d s (RUN_LIMIT)" % (" ".join(cmd), run_limit))
    if code != 0:
        raise SystemExit("%s: exit %d" % (" ".join(cmd), code))
    # Every run writes the same names with the same sizes and times, so a
    # comparison remembered from an earlier run would pass unread.
    filecmp.clear_cache()
    check(run)
    return took

def peak_rss_kib_fresh(cmd):
    if os.path.exists(run):
        shutil.rmtree(run)
    os.makedirs(run)
    return peak_rss_kib(cmd, run)

rows = []
inputs = [("text", 2.0), ("binary", 2.0), ("literal", 2.0), ("repeat", 1.3), ("random", 1.3)]
inputs = [i for i in inputs if i[0] in singles]
for name, goal in inputs:
    cmds = commands(name)
    size = os.path.getsize(os.path.join(corpus, name, name + ".dat"))
    times = {k: [] for k in cmds}
    for r in range(rounds):
        for k, cmd in in_turn(cmds.items(), r):
            times[k].append(once(cmd, lambda d: check_single(name, d)))
    med = {k: statistics.median(v) for k, v in times.items()}
    rss = {k: peak_rss_kib_fresh(cmd) for k, cmd in cmds.items()}
    for k in cmds:
        if k.startswith("qkyt"):
            g = goal if k == "qkyt" else 1.5
            rows.append((name + ("" if k == "qkyt" else " (" + k[5:] + ")"), size / med[k] / 1e6,
                         size / med["bsdtar"] / 1e6, size / med["lhasa"] / 1e6,
                         med["bsdtar"] / med[k], med["bsdtar"] / med["lhasa"], rss[k], g))
    rows.append(("  peak RSS KiB: bsdtar %d, lhasa %d" % (rss["bsdtar"], rss["lhasa"]),))

if inputs:
    print("| input | qkyt MB/s | bsdtar MB/s | lhasa MB/s | qkyt vs bsdtar | lhasa vs bsdtar | qkyt peak RSS | goal |")
    print("|---|---:|---:|---:|---:|---:|---:|---|")
for r in rows:
    if len(r) == 1:
        continue
    name, q, b, l, ratio, lratio, rss, goal = r
    ok = "met" if ratio >= goal and 0 < rss <= 2048 else "MISSED"
    print("| %s | %.0f | %.0f | %.0f | %.2f× | %.2f× | %.2f MiB | ≥ %.1f× (%s) |" %
          (name, q, b, l, ratio, lratio, rss / 1024, goal, ok))
for r in rows:
    if len(r) == 1:
        print(r[0])

if not trees_chosen:
    sys.exit(0)
# Many files.
# qkyt in both name modes: the stored names (the default for kytmake's
# archives) and 8.3 names (-ln).
layouts = [("flat", "one directory"), ("spread", "20 directories"),
           ("dirs", "20,000 directories (one file each)")]
layouts = [(t, label) for t, label in layouts if t in trees_chosen]
modes = [("qkyt x", ["x"], ".sfx"), ("qkyt x -ln (8.3 names)", ["x", "-ln"], ".sfx"), ("bsdtar -xf", None, None)]
if before:
    modes[2:2] = [("qkyt x (before)", ["x"], ".before.sfx"), ("qkyt x -ln (8.3 names, before)", ["x", "-ln"], ".before.sfx")]
runs = {}
for mode, args, sfx in modes:
    for tree, label in layouts:
        runs[mode + ", " + label] = (args, tree, sfx, label)
times = {k: [] for k in runs}
for r in range(rounds):
    print("many files: round %d of %d ..." % (r + 1, rounds), file=sys.stderr, flush=True)
    for k, (args, tree, sfx, label) in in_turn(runs.items(), r):
        cmd = ([os.path.join(corpus, tree + sfx)] + args if args is not None
               else ["bsdtar", "-xf", os.path.join(corpus, tree + ".lzh")])
        times[k].append(once(cmd, lambda d, t=tree: check_tree(t, d)))
med = {k: statistics.median(v) for k, v in times.items()}
flat_bsdtar = med.get("bsdtar -xf, one directory")
print()
print("| 20,000 files of 1 KiB | seconds (median) | vs bsdtar, same tree | vs bsdtar, one directory |")
print("|---|---:|---:|---:|")
for k, (args, tree, sfx, label) in runs.items():
    print("| %s | %.3f | %.2f× | %s |" % (k, med[k], med["bsdtar -xf, " + label] / med[k],
                                        "%.2f×" % (flat_bsdtar / med[k]) if flat_bsdtar else "–"))
print("(medians of %d round%s)" % (rounds, "" if rounds == 1 else "s"))
if flat_bsdtar and "spread" in trees_chosen:
    for mode in ("qkyt x", "qkyt x -ln (8.3 names)"):
        flat = med[mode + ", one directory"]
        print("%s: one directory vs bsdtar %.2f× (goal ≥ 1.0), vs 20 directories %.2f× (goal ≥ 1.0)" %
              (mode, flat_bsdtar / flat, med[mode + ", 20 directories"] / flat))
# Stored names against 8.3 names on each tree: the stored-name run should
# take at most 1.5 times as long in one directory and in 20,000 directories.
for tree, label in layouts:
    ratio = med["qkyt x, " + label] / med["qkyt x -ln (8.3 names), " + label]
    goal = ""
    if tree in ("flat", "dirs"):
        goal = " (goal ≤ 1.5×, %s)" % ("met" if ratio <= 1.5 else "MISSED")
    print("stored names vs 8.3 names, %s: %.2f× the time%s" % (label, ratio, goal))
if before:
    for tree, label in layouts:
        for mode, earlier in (("qkyt x", "qkyt x (before)"), ("qkyt x -ln (8.3 names)", "qkyt x -ln (8.3 names, before)")):
            change = med[mode + ", " + label] / med[earlier + ", " + label] - 1
            print("%s, %s: %+.1f %% time against the earlier build" % (mode, label, 100 * change))
EOF
