#!/usr/bin/env bash
# The test stand-ins of testing/ (the in-memory file system, the test
# console) are never part of what is shipped: no symbol of theirs is
# defined in the given programs or libraries. A program stripped of its
# symbol table (a Release build) is checked through its libraries alone.
#   no_fakes_shipped_test.sh FILE...
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: no_fakes_shipped_test.sh FILE..." >&2; exit 2; }
fakes='qkyt::platform::(MemoryFileSystem|TestConsole)\b'
status=0
for f in "$@"; do
  [ -f "$f" ] || { echo "$f: missing" >&2; status=1; continue; }
  symbols=$(nm -C --defined-only "$f" 2>&1) || { echo "$f: nm failed: $symbols" >&2; status=1; continue; }
  case $symbols in
    *": no symbols") echo "$f: stripped, not checked"; continue ;;
  esac
  found=$(grep -E "$fakes" <<<"$symbols" | grep -v ':$' || true)
  if [ -n "$found" ]; then
    echo "$f defines test stand-ins:" >&2
    head -5 <<<"$found" >&2
    status=1
  fi
done
[ $status = 0 ] && echo "no test stand-in in $# shipped files"
exit $status
