#!/usr/bin/env bash
# Installs what the build needs when it is missing (Debian packages), then
# configures and builds into the given directory with the given CMake options.
#   scripts/setup.sh BUILD_DIR [cmake options...]
# Environment: CXX picks the compiler, QKYT_BUILD_JOBS the parallel jobs,
# QKYT_BUILD_TARGETS the targets to build (default: all), QKYT_BUILD_QUIET=1
# keeps the configure and build output in BUILD_DIR/build.log and shows it
# only when they fail.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?build directory}
shift

need=()
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v g++ >/dev/null 2>&1 || need+=(g++)
command -v make >/dev/null 2>&1 || need+=(make)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
# ISA-L's GF(2^8) routines make and repair kytmake's recovery record.
[ -f /usr/include/isa-l/erasure_code.h ] || need+=(libisal-dev)
# The fuzz targets need clang and its libFuzzer runtime (Debian's clang package).
for arg in "$@"; do
  if [ "$arg" = -DQKYT_FUZZ=ON ]; then
    command -v clang++ >/dev/null 2>&1 || need+=(clang)
  fi
done
# Wanted but not required: the independent LHA decoder the round-trip tests
# compare with (they skip, saying so, without it), and what the caller adds.
want=()
command -v lhasa >/dev/null 2>&1 || want+=(lhasa)
# musl's static C library makes the shipped reader small (without it the
# reader is linked with glibc's static library, about three times larger).
[ -f /usr/lib/x86_64-linux-musl/libc.a ] || want+=(musl-tools)
for pkg in ${QKYT_EXTRA_PACKAGES:-}; do want+=("$pkg"); done

install() {
  local sudo=""
  if [ "$(id -u)" != 0 ]; then
    command -v sudo >/dev/null 2>&1 || { echo "cannot install $* (not root, no sudo)" >&2; return 1; }
    sudo=sudo
  fi
  echo "Installing: $*" >&2
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "$@" >&2 && return 0
  DEBIAN_FRONTEND=noninteractive $sudo apt-get update -qq >&2 || true
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "$@" >&2
}
if [ ${#need[@]} -gt 0 ]; then
  install "${need[@]}" || { echo "missing build tools: ${need[*]}" >&2; exit 1; }
fi
if [ ${#want[@]} -gt 0 ]; then
  install "${want[@]}" || echo "going on without: ${want[*]}" >&2
fi

jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8
[ -n "${QKYT_BUILD_JOBS:-}" ] && jobs=$QKYT_BUILD_JOBS
# Chained with &&: set -e does not hold where the quiet mode tests the result.
configure_and_build() {
  cmake -S "$top" -B "$build" "$@" >/dev/null &&
    cmake --build "$build" -j "$jobs" ${QKYT_BUILD_TARGETS:+--target $QKYT_BUILD_TARGETS} >&2
}
if [ "${QKYT_BUILD_QUIET:-}" = 1 ]; then
  mkdir -p "$build"
  log="$build/build.log"
  if ! (configure_and_build "$@") >"$log" 2>&1; then
    cat "$log" >&2
    echo "the build failed (its output above, also in $log)" >&2
    exit 1
  fi
else
  configure_and_build "$@"
fi
