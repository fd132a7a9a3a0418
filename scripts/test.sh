#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build/asan"
bash "$top/scripts/setup.sh" "$build" -DCMAKE_BUILD_TYPE=Debug -DQKYT_SANITIZE=ON
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8
cd "$build"
ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j "$jobs"
