#!/usr/bin/env bash
# The host's own headers (POSIX, the terminal, the C library's extensions)
# are included only in platform/: every folder above it reaches the host
# through platform's interfaces. Unit tests (*_test.cc) may use the host.
#   host_headers_test.sh SOURCE_DIR
set -euo pipefail
src=${1:?source dir}
headers='unistd|fcntl|dirent|termios|termio|signal|pthread|poll|malloc|time|spawn|pwd|grp|dlfcn|utime|sched|semaphore|wait|libgen|fnmatch|glob|syslog|curses|ncurses|term|strings|sys/[a-z_]+|linux/[a-z_]+'
found=$(cd "$src" && grep -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]*<(${headers})\.h>" \
  --include='*.cc' --include='*.h' -r driver archive extract codec console fileio runstate reclayout recovery kytmake testing \
  | grep -v '_test\.cc:' || true)
if [ -n "$found" ]; then
  echo "host headers outside platform/:" >&2
  echo "$found" >&2
  exit 1
fi
echo "no host header outside platform/"
