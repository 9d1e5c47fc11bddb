#!/usr/bin/env bash
# Installs the Debian packages Qiv Color needs to build, run and be tested,
# and nothing that is already there: a second run installs nothing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-qpa-plugins libgl-dev
  libjpeg62-turbo-dev libjpeg-turbo-progs
  libexiv2-dev libpng-dev libtiff-dev libtiff-tools zlib1g-dev libssl-dev
  libraw-dev libheif-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  netpbm
  liblcms2-dev liblcms2-utils libxcb1-dev libimage-exiftool-perl
  dpkg-dev file desktop-file-utils appstream man-db
  lintian devscripts parallel
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
  else
    echo "Qiv Color needs these Debian packages: ${missing[*]}" >&2
    echo "Run this script as root, or install sudo." >&2
    exit 1
  fi
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update
"${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
