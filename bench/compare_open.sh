#!/usr/bin/env bash
# Opening a photograph in the application against merely decoding it: times,
# in the same run and taking turns, how long qivcolor takes from the open
# command to the first drawing of the picture, and how long `djpeg` takes to
# decode the same file, and prints the ratio.
#
# The photograph is the one bench/compare_codec.sh uses: dragonfly.jpg
# enlarged to 5530 x 3690 (20.4 megapixels, 4:2:0, quality 92). qivcolor
# runs on Qt's offscreen platform with one 1920 x 1080 screen, a fresh
# settings and state folder each time (no session to offer back), and
# QIV_QUIT_AFTER_FIRST_PAINT, which makes it print the time from the open
# command to the first paint of the picture window's picture and quit.
# djpeg is timed as a whole process, writing to /dev/null.
#
#   bench/compare_open.sh [rounds]       (default 9)
#   BASELINE=/path/to/old/qivcolor bench/compare_open.sh
#
# An older qivcolor named by BASELINE (one that knows
# QIV_QUIT_AFTER_FIRST_PAINT) takes its turn in every round too.
#
# Needs a Release build of qivcolor (./scripts/build.sh), libjpeg-turbo-progs
# and ImageMagick. Medians over the rounds, wall clock.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/bench/common.sh"
build="$root/${BUILD_DIR:-build}"
app="$build/src/app/qivcolor"
photos="${QIV_PHOTOS_DIR:-$root/../shared/photos}"
rounds="${1:-9}"
baseline="${BASELINE:-}"

[ -x "$app" ] || { echo "missing $app: run ./scripts/build.sh first" >&2; exit 1; }
[ -z "$baseline" ] || [ -x "$baseline" ] || { echo "BASELINE is not a program: $baseline" >&2; exit 1; }
for tool in djpeg convert; do
  command -v "$tool" >/dev/null || { echo "$tool is needed (libjpeg-turbo-progs, imagemagick)" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

width=5530
height=3690
convert "$photos/dragonfly.jpg" -filter Triangle -resize "${width}x${height}!" \
  -sampling-factor 2x2 -quality 92 "$work/photo.jpg"

cat >"$work/screen.json" <<'EOF'
{ "screens": [ { "name": "bench", "x": 0, "y": 0, "width": 1920, "height": 1080,
                 "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1 } ] }
EOF

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# open_once PROGRAM LOG: one opening by PROGRAM, its times appended to
# LOG.paint and LOG.process.
open_once() {
  local program="$1" log="$2" home start end line
  home="$(mktemp -d "$work/home.XXXX")"
  mkdir -m 700 "$home/runtime"
  start=$(now_ms)
  line="$(XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state" \
    XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/runtime" \
    QT_QPA_PLATFORM="offscreen:configfile=$work/screen.json" QIV_QUIT_AFTER_FIRST_PAINT=1 \
    timeout 120 "$program" "$work/photo.jpg" 2>&1 | grep '^first paint' || true)"
  end=$(now_ms)
  rm -rf "$home"
  [ -n "$line" ] || { echo "$program did not report its first paint" >&2; exit 1; }
  awk '{ print $3 }' <<<"$line" >>"$log.paint"
  echo "$((end - start))" >>"$log.process"
}

djpeg_once() {
  local start end
  start=$(now_ms)
  djpeg "$work/photo.jpg" >/dev/null
  end=$(now_ms)
  echo "$((end - start))" >>"$work/djpeg"
}

# One unmeasured run of each, so that none pays for a cold file cache.
open_once "$app" "$work/warm"
[ -z "$baseline" ] || open_once "$baseline" "$work/warm"
djpeg_once
for name in ours.paint ours.process base.paint base.process djpeg; do : >"$work/$name"; done

echo "Rounds: $rounds, taking turns; medians, wall clock."
for ((round = 1; round <= rounds; ++round)); do
  open_once "$app" "$work/ours"
  djpeg_once
  [ -z "$baseline" ] || open_once "$baseline" "$work/base"
done

decode="$(median <"$work/djpeg")"
report() { # label, log
  local paint process
  paint="$(median <"$2.paint")"
  process="$(median <"$2.process")"
  printf '%-58s %8.1f ms   ratio %s\n' "$1: open command to first painted picture" "$paint" \
    "$(ratio "$paint" "$decode")"
  printf '%-58s %8.1f ms   ratio %s\n' "$1: whole process, start to quit after it" "$process" \
    "$(ratio "$process" "$decode")"
}
printf '%-58s %8.1f ms\n' "djpeg of the 20.4 MP JPEG (whole process)" "$decode"
report "qivcolor" "$work/ours"
[ -z "$baseline" ] || report "BASELINE" "$work/base"
echo "Goal: open command to first painted picture at most 1.5 x djpeg."
echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
