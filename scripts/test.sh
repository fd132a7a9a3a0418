#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test; then builds the Debian package and checks it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build/asan"
# The manual pages' checkers (the test skips, saying so, without both).
bash "$top/scripts/apt-install.sh" mandoc groff-base || echo "going on without: mandoc groff-base" >&2
bash "$top/scripts/setup.sh" "$build" -DCMAKE_BUILD_TYPE=Debug -DQKYT_SANITIZE=ON
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8
cd "$build"
ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j "$jobs"

deb=$(bash "$top/scripts/make-deb.sh" "$top/build/package")
bash "$top/scripts/check-deb.sh" "$deb"
