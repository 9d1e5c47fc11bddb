#!/usr/bin/env bash
# The application's Render against qivcolor-apply making the same picture:
# times, in the same run and taking turns,
#
#   (a) the Render command of the application on a 20.4-megapixel photograph
#       already open in its window with bench/look.qvp loaded (the live
#       preview left to finish first), from the click to the result's window
#       (build/bench/qiv_render_command_bench, on Qt's offscreen platform);
#   (b) qivcolor-apply -d bench/look.qvp --format bmp PHOTO -o DIR, the whole
#       process: reading the JPEG, the correction and writing the BMP;
#
# and prints both medians and their ratio (goal: (a) at most 1.2 x (b)), and,
# to show where the difference lies, the median of the same fit mapping the
# same pixels inside the application's process without the command around it.
#
#   bench/compare_render.sh [rounds]       (default 7)
#
# Needs a Release build of qivcolor-apply and qiv_render_command_bench, and
# ImageMagick. The application runs with settings of its own in a temporary
# folder, so the user's are neither read nor changed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/bench/common.sh"
build="$root/${BUILD_DIR:-build}"
apply="$build/src/apply/qivcolor-apply"
app="$build/bench/qiv_render_command_bench"
photos="${QIV_PHOTOS_DIR:-$root/../shared/photos}"
rounds="${1:-7}"

for tool in "$apply" "$app"; do
  [ -x "$tool" ] || { echo "missing $tool: build qivcolor-apply and qiv_render_command_bench first" >&2; exit 1; }
done
command -v convert >/dev/null || { echo "convert is needed (imagemagick)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$root/bench/look.qvp" "$work/look.qvp"

# The photograph of bench/compare_codec.sh: 5530 x 3690 = 20.4 megapixels,
# 4:2:0 chroma, as a camera writes it.
width=5530
height=3690
convert "$photos/dragonfly.jpg" -filter Triangle -resize "${width}x${height}!" \
  -sampling-factor 2x2 -quality 92 "$work/photo.jpg"

export QT_QPA_PLATFORM=offscreen
export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$work/out" "$work/runtime"
chmod 700 "$work/runtime"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

: >"$work/app"
: >"$work/mapping"
: >"$work/apply"
echo "Rounds: $rounds, taking turns; medians."
for ((round = 1; round <= rounds; ++round)); do
  "$app" "$work/photo.jpg" "$work/look.qvp" 1 2>/dev/null >"$work/one"
  awk '$1 == "render" { print $2 }' "$work/one" >>"$work/app"
  awk '$1 == "mapping" { print $2 }' "$work/one" >>"$work/mapping"
  start=$(date +%s%N)
  "$apply" -q -f -d "$work/look.qvp" --format bmp "$work/photo.jpg" -o "$work/out" >/dev/null 2>&1
  end=$(date +%s%N)
  awk -v ns="$((end - start))" 'BEGIN { printf "%.3f\n", ns / 1e9 }' >>"$work/apply"
done
[ "$(wc -l <"$work/app")" -eq "$rounds" ] || { echo "the application's Render did not run every round" >&2; exit 1; }

app_median="$(median <"$work/app")"
mapping_median="$(median <"$work/mapping")"
apply_median="$(median <"$work/apply")"
printf '%-62s %7.3f s\n' "Application: Render of the open 20.4 MP photograph" "$app_median"
printf '%-62s %7.3f s\n' "  the same mapping alone, in the same process" "$mapping_median"
printf '%-62s %7.3f s\n' "qivcolor-apply: the same JPEG -> BMP, whole process" "$apply_median"
printf '%-62s %7s (goal: at most 1.2)\n' "Render / qivcolor-apply" "$(ratio "$app_median" "$apply_median")"
echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
