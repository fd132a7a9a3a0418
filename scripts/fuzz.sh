#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer + UBSan) and
# runs them over the committed seed corpora (tests/fuzz/corpus/).
#
#   scripts/fuzz.sh short [SECONDS]        each target SECONDS (default 60), all three at once;
#                                          what the test command runs
#   scripts/fuzz.sh long HOURS [JOBS]      each target HOURS, JOBS worker processes each
#                                          (default: all cores shared by the three;
#                                          QKYT_FUZZ_JOBS_<target> sets one target's);
#                                          inputs that break a property are kept, the run goes on
#
# Work directories: build/fuzz/run-MODE/<target>/ hold the grown corpus, the
# log and any finding (crash-*, timeout-*, oom-*). The exit status is 1 when
# a target found something. A finding is replayed with
#   QKYT_FUZZ_TRACE=1 build/fuzz/fuzz_<target> FILE
# which prints every command's console text; once fixed, copy it into
# tests/fuzz/regressions/<target>/ so the test suite keeps it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-short}
build="$top/build/fuzz"
targets=(reader lh5 structured)

CXX=clang++ QKYT_BUILD_TARGETS="fuzz_reader fuzz_lh5 fuzz_structured" bash "$top/scripts/setup.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQKYT_FUZZ=ON \
  -DQKYT_SANITIZE=ON -DQKYT_TESTS=OFF

cores=$(nproc 2>/dev/null || echo 2)
case $mode in
  short)
    seconds=${2:-60}
    flags=(-max_total_time="$seconds")
    ;;
  long)
    hours=${2:?hours}
    jobs=${3:-$(((cores + 2) / 3))}
    seconds=$(awk -v h="$hours" 'BEGIN { printf "%d", h * 3600 }')
    flags=(-max_total_time="$seconds" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
    ;;
  *)
    echo "usage: scripts/fuzz.sh short [SECONDS] | long HOURS [JOBS]" >&2
    exit 2
    ;;
esac

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1
pids=()
for t in "${targets[@]}"; do
  work="$build/run-$mode/$t"
  mkdir -p "$work/corpus"
  rm -f "$work"/crash-* "$work"/timeout-* "$work"/oom-* "$work"/leak-*  # a previous run's findings
  own=()
  if [ "$mode" = long ]; then
    var="QKYT_FUZZ_JOBS_$t"
    own=(-fork="${!var:-$jobs}")
  fi
  (
    cd "$work"
    # A run of a target is bounded: 20 s for one input is a hang.
    "$build/fuzz_$t" "${flags[@]}" "${own[@]}" -timeout=20 -rss_limit_mb=2048 -max_len=65536 \
      -dict="$top/tests/fuzz/kyt.dict" -artifact_prefix="$work/" -print_final_stats=1 \
      "$work/corpus" "$top/tests/fuzz/corpus/$t" >"$work/log" 2>&1
  ) &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  work="$build/run-$mode/$t"
  wait "${pids[$i]}" || true
  # One process: its final stats; fork mode: the last "#N" line of the parent.
  execs=$( (grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/log" || true) | awk '{ s += $2 } END { print s + 0 }')
  if [ "$execs" = 0 ]; then
    execs=$( (grep -o '^#[0-9]*' "$work/log" || true) | tail -1 | tr -d '#')
  fi
  cov=$( (grep -o 'cov: [0-9]*' "$work/log" || true) | tail -1 | grep -o '[0-9]*' || true)
  findings=$(find "$work" -maxdepth 1 \( -name 'crash-*' -o -name 'timeout-*' -o -name 'oom-*' -o -name 'leak-*' \) | wc -l)
  echo "fuzz_$t: ${execs:-0} executions, coverage ${cov:-?} edges, ${findings} findings ($work)"
  if [ "$findings" != 0 ]; then
    status=1
    grep -A12 'broken properties\|ERROR: \|SUMMARY' "$work/log" | head -40 >&2 || true
  fi
done
exit $status
