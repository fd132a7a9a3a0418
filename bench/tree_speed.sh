#!/usr/bin/env bash
# Extraction speed of whole real trees: `qkyt x` beside `bsdtar -xf` on the
# same tree as .lzh and `7zz x` on it as .zip.
#
#   bench/tree_speed.sh [BUILD_DIR]      (default build/release)
#
# Copies this machine's /usr/share/doc and /usr/include (cp -a, as they are
# here, so every machine measures its own) into a scratch directory, drops
# the symbolic links and the directories left empty from the copies (every
# format then holds the same regular files), and packs each copy: with
# kytmake (default level, a self-extracting file run as `FILE x`), with
# `jlha c2o5` into .lzh and with `zip -q -r` into .zip. The copies and the
# .lzh and .zip archives are kept in the scratch directory and used again by
# later runs (jlha takes a while on a hundred megabytes); the
# self-extracting file is made anew each run from the build's reader.
#
# Then every extractor runs ROUNDS times, alternating (every other round in
# reverse order), each time into a fresh empty directory, in four places:
# on disk and on tmpfs, with all processors and with one (`taskset -c 0`).
# Each command's output is compared with the copy (`diff -r`) once per tree
# and place, untimed. The script prints a table of medians (seconds), the
# ratios of bsdtar's and 7-Zip's time to qkyt's, and each program's peak RSS
# (/usr/bin/time -v, one run on tmpfs with all processors).
#
# Environment:
#   ROUNDS     rounds of every command (default 5); the median is reported
#   TREES      "doc include" (the default), or either alone
#   PLACES     "disk shm" (the default), or either alone
#   CORES      "all one" (the default), or either alone
#   SCRATCH    where the copies and archives are kept (default
#              /var/tmp/qkyt-tree-bench; on disk)
#   DISK_DIR   where runs on disk go (default SCRATCH)
#   SHM_DIR    where runs on tmpfs go (default /dev/shm)
#   KEEP=1     keeps the scratch directory's last outputs
# Needs jlha-utils, libarchive-tools, 7zip, zip (installed when missing, as
# root or through sudo), python3 and /usr/bin/time.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build/release}" && pwd)
rounds=${ROUNDS:-5}
trees=${TREES:-doc include}
places=${PLACES:-disk shm}
cores=${CORES:-all one}
scratch=${SCRATCH:-/var/tmp/qkyt-tree-bench}
case $rounds in ''|*[!0-9]*|0) echo "ROUNDS must be a positive number, not '$rounds'" >&2; exit 1 ;; esac
for t in $trees; do case $t in doc|include) ;; *) echo "unknown tree '$t' (doc, include)" >&2; exit 1 ;; esac; done
for p in $places; do case $p in disk|shm) ;; *) echo "unknown place '$p' (disk, shm)" >&2; exit 1 ;; esac; done
for c in $cores; do case $c in all|one) ;; *) echo "unknown cores '$c' (all, one)" >&2; exit 1 ;; esac; done
[ -x "$build/qkyt" ] && [ -x "$build/kytmake" ] || { echo "build qkyt and kytmake in $build first" >&2; exit 1; }

need=()
command -v jlha >/dev/null || need+=(jlha-utils)
command -v bsdtar >/dev/null || need+=(libarchive-tools)
command -v 7zz >/dev/null || need+=(7zip)
command -v zip >/dev/null || need+=(zip)
[ ${#need[@]} -eq 0 ] || "$top/scripts/apt-install.sh" "${need[@]}"
for tool in jlha bsdtar 7zz zip python3 taskset /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

mkdir -p "$scratch"
scratch=$(cd "$scratch" && pwd)
disk_dir=${DISK_DIR:-$scratch}
shm_dir=${SHM_DIR:-/dev/shm}
for d in "$disk_dir" "$shm_dir"; do
  [ -d "$d" ] && [ -w "$d" ] || { echo "not a writable directory: $d" >&2; exit 1; }
done
fs_type() { df --output=fstype "$1" | tail -n 1 | tr -d ' '; }
[ "$(fs_type "$shm_dir")" = tmpfs ] || echo "warning: $shm_dir is not on tmpfs ($(fs_type "$shm_dir"))" >&2
[ "$(fs_type "$disk_dir")" != tmpfs ] || echo "warning: $disk_dir is on tmpfs, not on disk" >&2

source_of() { case $1 in doc) echo /usr/share/doc ;; include) echo /usr/include ;; esac; }

for t in $trees; do
  src=$(source_of "$t")
  copy="$scratch/$t"
  if [ ! -e "$copy.ready" ]; then
    echo "copying $src ..." >&2
    rm -rf "$copy" "$scratch/$t.lzh" "$scratch/$t.zip"
    mkdir -p "$copy"
    # Unreadable entries are passed over.
    cp -a "$src/." "$copy/" 2>/dev/null || true
    find "$copy" -type l -delete
    find "$copy" ! -type f ! -type d -delete
    find "$copy" -mindepth 1 -type d -empty -delete
    touch "$copy.ready"
  fi
  members=$(cd "$copy" && find . -mindepth 1 -maxdepth 1 -printf '%P\n' | LC_ALL=C sort)
  if [ ! -s "$scratch/$t.lzh" ]; then
    echo "packing $t with jlha ..." >&2
    # shellcheck disable=SC2086
    (cd "$copy" && jlha c2o5q "$scratch/$t.lzh.part" $members >/dev/null)
    mv "$scratch/$t.lzh.part" "$scratch/$t.lzh"
  fi
  if [ ! -s "$scratch/$t.zip" ]; then
    echo "packing $t with zip ..." >&2
    rm -f "$scratch/$t.zip.part.zip"
    # shellcheck disable=SC2086
    (cd "$copy" && zip -q -r "$scratch/$t.zip.part.zip" $members)
    mv "$scratch/$t.zip.part.zip" "$scratch/$t.zip"
  fi
  echo "packing $t with kytmake ..." >&2
  "$build/kytmake" --sfx "$build/qkyt" -o "$scratch/$t.sfx" -C "$copy" .
done

echo "running $rounds rounds ..." >&2
BENCH_DIR="$top/bench" python3 - "$scratch" "$rounds" "$trees" "$places" "$cores" "$disk_dir" "$shm_dir" "${KEEP:-}" <<'EOF'
import os, shutil, statistics, subprocess, sys, time
sys.path.insert(0, os.environ["BENCH_DIR"])
from runs import in_turn, peak_rss_kib
scratch, rounds = sys.argv[1], int(sys.argv[2])
trees, places, cores = sys.argv[3].split(), sys.argv[4].split(), sys.argv[5].split()
where = {"disk": sys.argv[6], "shm": sys.argv[7]}
keep = sys.argv[8] == "1"
place_label = {"disk": "disk", "shm": "tmpfs"}

def commands(tree):
    return {"qkyt": [os.path.join(scratch, tree + ".sfx"), "x"],
            "bsdtar": ["bsdtar", "-xf", os.path.join(scratch, tree + ".lzh")],
            "7zz": ["7zz", "x", "-y", "-bso0", "-bsp0", os.path.join(scratch, tree + ".zip")]}

def fresh(place):
    run = os.path.join(where[place], "qkyt-tree-run")
    if os.path.exists(run):
        shutil.rmtree(run)
    os.makedirs(run)
    return run

def pinned(core, cmd):
    return (["taskset", "-c", "0"] if core == "one" else []) + cmd

def once(cmd, place):
    run = fresh(place)
    # Dirty pages of the run before are written out first, so that no run
    # pays for the one before it.
    os.sync()
    start = time.perf_counter()
    code = subprocess.call(cmd, cwd=run, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    took = time.perf_counter() - start
    if code != 0:
        raise SystemExit("%s: exit %d" % (" ".join(cmd), code))
    return took

def check(tree, cmd, place):
    run = fresh(place)
    subprocess.check_call(cmd, cwd=run, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
    d = subprocess.run(["diff", "-r", "-q", os.path.join(scratch, tree), run], stdout=subprocess.PIPE, text=True)
    if d.returncode != 0:
        raise SystemExit("%s: output differs from the tree:\n%s" % (" ".join(cmd), d.stdout[:2000]))


def tree_size(tree):
    files, size = 0, 0
    for d, _, names in os.walk(os.path.join(scratch, tree)):
        for n in names:
            files += 1
            size += os.path.getsize(os.path.join(d, n))
    return files, size

runs = {}
for tree in trees:
    for place in places:
        for core in cores:
            for prog, cmd in commands(tree).items():
                runs[(tree, place, core, prog)] = pinned(core, cmd)
for tree in trees:
    for place in places:
        for prog, cmd in commands(tree).items():
            check(tree, cmd, place)
times = {k: [] for k in runs}
for r in range(rounds):
    print("round %d of %d ..." % (r + 1, rounds), file=sys.stderr, flush=True)
    for k, cmd in in_turn(runs.items(), r):
        times[k].append(once(cmd, k[1]))
rss = {}
for tree in trees:
    for prog, cmd in commands(tree).items():
        rss[(tree, prog)] = peak_rss_kib(cmd, fresh(places[-1]))
if not keep:
    for place in places:
        shutil.rmtree(os.path.join(where[place], "qkyt-tree-run"), ignore_errors=True)

med = {k: statistics.median(v) for k, v in times.items()}
print("| tree | place | cores | qkyt s | bsdtar s (.lzh) | 7zz s (.zip) | bsdtar / qkyt | 7zz / qkyt |")
print("|---|---|---|---:|---:|---:|---:|---:|")
for tree in trees:
    for place in places:
        for core in cores:
            q, b, z = (med[(tree, place, core, p)] for p in ("qkyt", "bsdtar", "7zz"))
            print("| %s | %s | %s | %.3f | %.3f | %.3f | %.2f× | %.2f× |" %
                  (tree, place_label[place], core, q, b, z, b / q, z / q))
print("(medians of %d round%s; ratios above 1 mean qkyt is faster)" % (rounds, "" if rounds == 1 else "s"))
for tree in trees:
    files, size = tree_size(tree)
    print("%s: %d files, %.1f MB; archives: .sfx %.1f MB, .lzh %.1f MB, .zip %.1f MB; "
          "peak RSS KiB (all processors): qkyt %d, bsdtar %d, 7zz %d" %
          (tree, files, size / 1e6,
           os.path.getsize(os.path.join(scratch, tree + ".sfx")) / 1e6,
           os.path.getsize(os.path.join(scratch, tree + ".lzh")) / 1e6,
           os.path.getsize(os.path.join(scratch, tree + ".zip")) / 1e6,
           rss[(tree, "qkyt")], rss[(tree, "bsdtar")], rss[(tree, "7zz")]))
EOF
