#!/usr/bin/env bash
# Makes the README's screenshot, docs/screenshot.png: Qiv Color under a
# virtual display with a window manager, showing the espresso photograph from
# the shared photos folder with the colour list of docs/warm-light.qvp, and
# the render of that correction beside it.
#
#   ./scripts/screenshot.sh [PHOTOS-FOLDER]
#
# PHOTOS-FOLDER holds coffee.jpg; by default the shared photos folder beside
# this checkout. The window positions below are those that this photograph
# gets on the virtual screen, so another picture needs other positions.
# Installs Xvfb, openbox, ImageMagick and xdotool when missing (only this
# script needs them).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
photos=${1:-$root/../shared/photos}
photo="$photos/coffee.jpg"
[ -f "$photo" ] || { echo "no $photo" >&2; exit 1; }

"$root/scripts/setup.sh"
missing=()
for p in xvfb openbox imagemagick xdotool; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  echo "Installing: ${missing[*]}"
  "${as_root[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
BUILD_DIR=${BUILD_DIR:-build} "$root/scripts/build.sh" >/dev/null
program="$root/${BUILD_DIR:-build}/src/app/qivcolor"

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
cp "$root/docs/warm-light.qvp" "$work/"
# The program and the file dialog keep nothing in the user's own folders.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$HOME"

# Two picture windows side by side fill this screen.
Xvfb -displayfd 3 -screen 0 1086x540x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1
(cd "$work" && exec "$program" "$photo") &
pids+=($!)
xdotool search --sync --onlyvisible --name "^Qiv Color$" >/dev/null
sleep 2

# The colour of one pixel of the screen, to wait for what a step draws.
pixel() { import -window root -crop "1x1+$1+$2" txt:- | sed -n 's/.*\(#[0-9A-F]\{6\}\).*/\1/p'; }
wait_until() {  # wait_until SECONDS COMMAND...: until the command succeeds
  local limit=$1
  shift
  for _ in $(seq $((limit * 4))); do "$@" && return 0; sleep 0.25; done
  echo "screenshot: gave up waiting for: $*" >&2
  return 1
}
dialog_gone() { ! xdotool search --onlyvisible --name '^Open color profile$' >/dev/null; }
differs() { [ "$(pixel "$1" "$2")" != "$3" ]; }

# File > Open color definition, through the menu as a user would.
xdotool mousemove 19 27 click 1
sleep 0.5
xdotool key Down Down Down Return
xdotool search --sync --onlyvisible --name '^Open color profile$' >/dev/null
xdotool type --delay 30 "$work/warm-light.qvp"
sleep 0.5
xdotool key Return
wait_until 10 dialog_gone
# The file name's completion list can outlive the dialog on a bare X server,
# unseen but still taking the keys; Escape closes it, and does nothing
# otherwise.
sleep 0.5
xdotool key Escape
sleep 0.5

background=$(pixel 800 89)
xdotool key F5  # Render; its window opens beside the photograph's
wait_until 60 differs 800 89 "$background"
# Both windows made as tall as the frame, so that the whole colour list shows.
xdotool mousemove 540 429 mousedown 1 mousemove 540 480 mousemove 540 516 mouseup 1
sleep 0.5
xdotool mousemove 1082 429 mousedown 1 mousemove 1082 480 mousemove 1082 516 mouseup 1
sleep 0.5
# The rim's pair selected in the photograph's list; the pointer out of the
# way.
xdotool mousemove 440 370 click 1
xdotool mousemove 1080 530
sleep 1
import -window root "$work/screen.png"
# 256 colours keep the file small; dithered, the photographs stay faithful.
convert "$work/screen.png" -dither FloydSteinberg -colors 256 -strip \
  "PNG8:$root/docs/screenshot.png"
echo "docs/screenshot.png: $(du -k "$root/docs/screenshot.png" | cut -f1) KB"

# Closed as a user would, so that nothing is left to kill.
xdotool key alt+F4
sleep 1
