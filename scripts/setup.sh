#!/usr/bin/env bash
# Installs what the build needs when it is missing (Debian packages), then
# configures and builds into the given directory with the given CMake options.
#   scripts/setup.sh BUILD_DIR [cmake options...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?build directory}
shift

need=()
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v g++ >/dev/null 2>&1 || need+=(g++)
command -v make >/dev/null 2>&1 || need+=(make)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
command -v lhasa >/dev/null 2>&1 || need+=(lhasa)
for pkg in ${QKYT_EXTRA_PACKAGES:-}; do need+=("$pkg"); done
if [ ${#need[@]} -gt 0 ]; then
  echo "Installing: ${need[*]}" >&2
  sudo=""
  [ "$(id -u)" = 0 ] || sudo=sudo
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq >&2 || true
  $sudo apt-get install -y -qq "${need[@]}" >&2
fi

jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8
cmake -S "$top" -B "$build" "$@" >/dev/null
cmake --build "$build" -j "$jobs" >&2
