#!/usr/bin/env bash
# Builds the Debian package qkyt_VERSION_ARCH.deb from a staged install:
# a Release build with Debian's hardening flags, `cmake --install` into the
# package tree, stripped programs, gzipped manual pages and changelog, the
# copyright file (with the licence), md5sums and a control file whose
# Depends come from dpkg-shlibdeps. Prints the path of the package it wrote.
#   scripts/make-deb.sh [OUTPUT_DIR]      (default: the top directory)
# Environment: QKYT_DEB_BUILD the build directory (default build/deb),
# QKYT_DEB_REVISION the Debian revision (default 1).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
outdir=$(mkdir -p "${1:-$top}" && cd "${1:-$top}" && pwd)
build=${QKYT_DEB_BUILD:-$top/build/deb}
revision=${QKYT_DEB_REVISION:-1}
maintainer="qkyt maintainers <maintainers@users.noreply.c-seed-244127d0.example>"

# dpkg-buildflags and dpkg-shlibdeps come with dpkg-dev, strip with binutils.
bash "$top/scripts/apt-install.sh" dpkg-dev binutils
# Debian's hardening flags, all of them (bindnow too).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# Only what the package holds is built.
QKYT_BUILD_TARGETS="${QKYT_BUILD_TARGETS:-qkyt kytmake}" \
  bash "$top/scripts/setup.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DQKYT_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr \
  "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)"
for tool in dpkg-deb dpkg-shlibdeps strip gzip md5sum; do
  command -v "$tool" >/dev/null 2>&1 || { echo "make-deb: $tool is missing" >&2; exit 1; }
done

# The one release number, as the build wrote it for both programs.
release=$(sed -n 's/.*kReleaseVersion\[\] = "\([^"]*\)".*/\1/p' "$build/generated/platform/version.h")
[ -n "$release" ] || { echo "make-deb: no release number in $build/generated/platform/version.h" >&2; exit 1; }
version="$release-$revision"
arch=$(dpkg --print-architecture)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
umask 022
# dpkg-shlibdeps wants the package tree at debian/PACKAGE beside a control file.
mkdir -p "$work/debian"
printf 'Source: qkyt\n\nPackage: qkyt\nArchitecture: any\n' > "$work/debian/control"
root="$work/debian/qkyt"
DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null

programs=(usr/bin/qkyt usr/bin/kytmake usr/lib/qkyt/qkyt)
for p in "${programs[@]}"; do
  strip --strip-unneeded --remove-section=.comment --remove-section=.note "$root/$p"
done
gzip -9n "$root"/usr/share/man/man1/*.1

doc="$root/usr/share/doc/qkyt"
mkdir -p "$doc"
# The copyright file carries the licence's full text, so the LICENSE that
# the installation puts beside it is not shipped twice.
rm -f "$doc/LICENSE"
install -m 644 "$top/packaging/copyright" "$doc/copyright"
# The date of the commit the package is built from, so that a rebuild is the same.
date=$(git -C "$top" log -1 --format=%aD 2>/dev/null || date -R)
{
  echo "qkyt ($version) unstable; urgency=medium"
  echo
  echo "  * Release $release of qkyt and kytmake."
  echo
  echo " -- $maintainer  $date"
} > "$doc/changelog.Debian"
gzip -9n "$doc/changelog.Debian"

# What lintian is told to accept, each with its reason; a statically linked
# reader is on purpose.
overrides="$root/usr/share/lintian/overrides/qkyt"
mkdir -p "$(dirname "$overrides")"
install -m 644 "$top/packaging/lintian-overrides" "$overrides"
if ! readelf -lW "$root/usr/lib/qkyt/qkyt" | grep -q interpreter; then
  cat "$top/packaging/lintian-overrides-static" >> "$overrides"
fi

depends=$(cd "$work" && dpkg-shlibdeps -O "${programs[@]/#/-edebian/qkyt/}" 2>/dev/null |
  sed -n 's/^shlibs:Depends=//p')

mkdir -p "$root/DEBIAN"
(cd "$root" && find usr -type f | LC_ALL=C sort | xargs md5sum) > "$root/DEBIAN/md5sums"
size=$(du -sk --exclude=DEBIAN "$root" | cut -f1)
{
  echo "Package: qkyt"
  echo "Version: $version"
  echo "Architecture: $arch"
  echo "Maintainer: $maintainer"
  echo "Installed-Size: $size"
  [ -n "$depends" ] && echo "Depends: $depends"
  echo "Section: utils"
  echo "Priority: optional"
  echo "Description: $(cat "$top/packaging/description")"
} > "$root/DEBIAN/control"
chmod 644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

deb="$outdir/qkyt_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
