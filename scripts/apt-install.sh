#!/usr/bin/env bash
# Installs the named Debian packages that are not installed yet (as root, or
# through sudo), refreshing the package lists once when a first try fails.
#   scripts/apt-install.sh PACKAGE...
set -euo pipefail
missing=()
for pkg in "$@"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
[ ${#missing[@]} -gt 0 ] || exit 0
sudo=""
if [ "$(id -u)" != 0 ]; then
  command -v sudo >/dev/null 2>&1 || { echo "cannot install ${missing[*]} (not root, no sudo)" >&2; exit 1; }
  sudo=sudo
fi
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get install -y -qq "${missing[@]}" >&2 && exit 0
$sudo apt-get update -qq >&2 || true
$sudo apt-get install -y -qq "${missing[@]}" >&2
