#!/bin/sh
# Validates the menu entry and the AppStream metadata as software centres and
# desktops will read them, and checks that the metadata's newest release is
# the version being built (a forgotten release entry otherwise goes unseen):
#   check-metadata.sh DESKTOP-FILE METAINFO-FILE VERSION
# appstreamcli runs without the network: the screenshot and the home page are
# checked where they are published, not in every build.
set -eu
desktop=$1
metainfo=$2
version=$3
status=0
desktop-file-validate "$desktop" || status=1
appstreamcli validate --no-net --explain "$metainfo" || status=1
newest=$(sed -n 's/.*<release [^>]*version="\([^"]*\)".*/\1/p' "$metainfo" | head -n 1)
if [ "$newest" != "$version" ]; then
  echo "$metainfo: the newest release is '$newest', but this is version $version" >&2
  status=1
fi
launchable=$(sed -n 's/.*<launchable type="desktop-id">\([^<]*\)<.*/\1/p' "$metainfo")
if [ "$launchable" != "$(basename "$desktop")" ]; then
  echo "$metainfo: launches '$launchable', but the menu entry is $(basename "$desktop")" >&2
  status=1
fi
exit $status
