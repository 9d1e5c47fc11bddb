#!/usr/bin/env bash
# Installs what is missing, builds, and starts Qiv Color with the pictures
# named on the command line.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" >/dev/null
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<'MSG'
Qiv Color is a desktop program and needs a graphical session, but no display
was found (DISPLAY and WAYLAND_DISPLAY are not set).
Start it from a desktop session, or on a machine without a screen under a
virtual one:  xvfb-run -s '-screen 0 1600x1000x24' ./scripts/run.sh [pictures...]
MSG
  exit 1
fi
exec "$root/${BUILD_DIR:-build}/src/app/qivcolor" "$@"
