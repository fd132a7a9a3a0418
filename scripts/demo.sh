#!/usr/bin/env bash
# Builds qkyt and kytmake, makes a self-extracting file from the sample tree,
# lists it and extracts it into a temporary directory.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build/release"
# Only the two programs the demo runs; their build is shown only if it fails.
QKYT_BUILD_TARGETS="qkyt kytmake" QKYT_BUILD_QUIET=1 \
  bash "$top/scripts/setup.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DQKYT_TESTS=OFF

work=$(mktemp -d /tmp/qkyt-demo-XXXXXX)
# A copy of the sample with fixed time stamps, so every run makes the same archive.
cp -r "$top/sample/tree" "$work/tree"
find "$work/tree" -exec touch -d '1994-10-10 17:07:31 UTC' {} +
"$build/kytmake" --sfx "$build/qkyt" --info README.TXT --created 781808851 \
  -C "$work/tree" -o "$work/sample" .
echo
echo "== $work/sample l"
(cd "$work" && ./sample l)
mkdir "$work/out"
echo
echo "== $work/sample x (in $work/out)"
(cd "$work/out" && ../sample x)
echo
echo "== extracted files"
(cd "$work/out" && find . -type f | sort | xargs ls -l --time-style=+%Y-%m-%d.%H:%M)
echo
echo "Run $work/sample without arguments for its menu (ENTER extracts into the current directory)."
