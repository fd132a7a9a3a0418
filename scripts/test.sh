#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test; builds the Debian package and checks it; then runs each
# fuzz target for a minute over its seed corpus. The damage sweeps (ctest
# label "damage") run the package's reader, built without sanitizers, which
# reads its own image much faster than the checked one.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build/asan"
# The manual pages' checkers (the test skips, saying so, without both).
bash "$top/scripts/apt-install.sh" mandoc groff-base || echo "going on without: mandoc groff-base" >&2
# The terminal tests run the reader in a tmux pane; strace holds it there
# while its progress window is shown (the tests skip, saying so, without them).
bash "$top/scripts/apt-install.sh" tmux strace || echo "going on without: tmux strace" >&2
bash "$top/scripts/setup.sh" "$build" -DCMAKE_BUILD_TYPE=Debug -DQKYT_SANITIZE=ON
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8
# The package's Release build also gives the sweeps their reader.
deb=$(bash "$top/scripts/make-deb.sh" "$top/build/package")
export QKYT_SWEEP_BINARY="${QKYT_DEB_BUILD:-$top/build/deb}/qkyt"
(cd "$build" && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j "$jobs")

bash "$top/scripts/check-deb.sh" "$deb"

bash "$top/scripts/fuzz.sh" short "${QKYT_FUZZ_SECONDS:-60}"
