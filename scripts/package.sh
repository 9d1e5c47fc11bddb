#!/usr/bin/env bash
# Builds Qiv Color in Release and makes its Debian package with CPack, in the
# build folder: build/qivcolor_<version>-<revision>_<architecture>.deb
# (BUILD_DIR chooses another folder, which must be a Release build). The
# package's files are then checked as shipped: every expected file is there,
# the menu entry and the AppStream metadata pass their validators, the manual
# pages format without a warning, the Debian changelog's newest entry is this
# version, lintian finds neither error nor warning in the package, and
# hardening-check finds both programs hardened.
#
#   ./scripts/package.sh [--install-check]
#
# --install-check then installs the package with apt-get, runs
# `qivcolor-apply --version` and `qivcolor --version` from /usr/bin, purges the
# package and checks that every file it installed is gone. It changes the
# system, so it is meant for a throw-away machine such as CI's, and it refuses
# to replace a qivcolor that is already installed.
set -euo pipefail
cd "$(dirname "$0")/.."

install_check=false
case "${1:-}" in
  --install-check) install_check=true ;;
  "") ;;
  *)
    echo "usage: $0 [--install-check]" >&2
    exit 2
    ;;
esac

./scripts/setup.sh
build_dir=${BUILD_DIR:-build}
./scripts/build.sh
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build_dir/CMakeCache.txt")
if [ "$build_type" != Release ]; then
  echo "$build_dir is a $build_type build; the package is made from a Release build." >&2
  echo "Choose another build folder with BUILD_DIR=..." >&2
  exit 1
fi

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build_dir/CMakeCache.txt")
# The package revision follows the version: qivcolor_1.4-1_amd64.deb.
pattern="qivcolor_${version}-*_$(dpkg --print-architecture).deb"
find "$build_dir" -maxdepth 1 -name "$pattern" -delete
(cd "$build_dir" && cpack -G DEB >/dev/null)
debs=$(find "$build_dir" -maxdepth 1 -name "$pattern")
if [ "$(grep -c . <<<"$debs")" -ne 1 ]; then
  echo "cpack wrote no $build_dir/$pattern, or more than one" >&2
  exit 1
fi
deb=$debs
deb_version=$(dpkg-deb -f "$deb" Version)

contents=$(mktemp -d)
trap 'rm -rf "$contents"' EXIT
dpkg-deb -x "$deb" "$contents"
missing=0
for file in usr/bin/qivcolor usr/bin/qivcolor-apply \
  usr/share/qivcolor/QivColor.html \
  usr/share/applications/qivcolor.desktop \
  usr/share/metainfo/io.github.qivcolor.QivColor.metainfo.xml \
  usr/share/man/man1/qivcolor.1.gz usr/share/man/man1/qivcolor-apply.1.gz \
  usr/share/doc/qivcolor/copyright usr/share/doc/qivcolor/changelog.Debian.gz \
  usr/share/icons/hicolor/{16x16,24x24,32x32,48x48,64x64,128x128,256x256}/apps/qivcolor.png; do
  if [ ! -f "$contents/$file" ]; then
    echo "the package lacks /$file" >&2
    missing=1
  fi
done
[ $missing -eq 0 ] || exit 1
sh packaging/check-metadata.sh "$contents/usr/share/applications/qivcolor.desktop" \
  "$contents/usr/share/metainfo/io.github.qivcolor.QivColor.metainfo.xml" "$version"
sh packaging/check-man-format.sh "$contents"/usr/share/man/man1/*.1.gz
sh packaging/check-changelog.sh "$contents/usr/share/doc/qivcolor/changelog.Debian.gz" "$deb_version"
if [ "${deb_version%-*}" != "$version" ]; then
  echo "the package is version $deb_version, not a revision of $version" >&2
  exit 1
fi
# Warnings fail the package as errors do; the overrides it ships each give
# their reason.
lintian --fail-on error,warning "$deb"
# Control-flow protection needs every object of a program to carry the CET
# marks, and the C library's start files (crt1.o, crti.o) of Debian 12 carry
# none: no program linked here can have them, so it is not asked for.
hardening-check --nocfprotection "$contents/usr/bin/qivcolor" "$contents/usr/bin/qivcolor-apply"
echo "$deb ($(du -k "$deb" | cut -f1) KB)"
dpkg-deb -f "$deb" Depends

if ! $install_check; then
  exit 0
fi

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
apt_get=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -o DPkg::Lock::Timeout=300)
if dpkg-query -W -f='${Status}' qivcolor 2>/dev/null | grep -q 'install ok installed'; then
  echo "qivcolor is installed on this machine already; the install check would remove it." >&2
  exit 1
fi
"${apt_get[@]}" install "$(realpath "$deb")" >/dev/null
installed=$(dpkg -L qivcolor)
said=$(/usr/bin/qivcolor-apply --version)
if [ "$said" != "qivcolor-apply $version" ]; then
  echo "the installed qivcolor-apply says '$said', not 'qivcolor-apply $version'" >&2
  status=1
else
  echo "installed: $said"
  status=0
fi
# The program itself answers without a display too.
said=$(env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/qivcolor --version)
if [ "$said" != "qivcolor $version" ]; then
  echo "the installed qivcolor says '$said', not 'qivcolor $version'" >&2
  status=1
else
  echo "installed: $said"
fi
"${apt_get[@]}" remove --purge qivcolor >/dev/null
state=$(dpkg-query -W -f='${db:Status-Status}' qivcolor 2>/dev/null || true)
if [ -n "$state" ] && [ "$state" != not-installed ]; then
  echo "qivcolor is still known to dpkg after the purge ($state)" >&2
  status=1
fi
left=0
while IFS= read -r path; do
  if [ -f "$path" ] || [ -L "$path" ]; then
    echo "left behind: $path" >&2
    left=$((left + 1))
  elif [ -d "$path" ] && ! dpkg-query -S "$path" >/dev/null 2>&1; then
    # A folder that no other package owns goes with the package.
    echo "left behind: $path/" >&2
    left=$((left + 1))
  fi
done <<<"$installed"
[ $left -eq 0 ] || status=1
echo "removed: $(grep -c . <<<"$installed") paths listed by dpkg -L, $left left behind"
exit $status
