#!/usr/bin/env bash
# Times LoadPicture on a 24-megapixel PNG and TIFF against netpbm's pngtopnm
# and tifftopnm and ImageMagick's convert, on the same files in the same run.
# The files are dragonfly.jpg scaled to 24 MP: the PNG as pnmtopng writes it,
# the TIFF with Deflate and the horizontal predictor (as Qiv Color saves) and
# with LZW.
#
# Each round runs the benchmark once (its mean over several iterations) and
# every peer once on each file; the figures are medians over the rounds.
# Wall-clock and CPU time (user + system) are shown; the peers' figures
# include starting the process and writing their output to /dev/null.
#
# Usage: bench/compare_png_tiff.sh [rounds]      (default 5)
# BUILD_DIR chooses the build folder, QIV_PHOTOS_DIR the photographs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bench="$root/${BUILD_DIR:-build}/bench/qiv_bench"
photos="${QIV_PHOTOS_DIR:-$root/../shared/photos}"
rounds="${1:-5}"

for tool in djpeg pnmscale pnmtopng pamtotiff pngtopnm tifftopnm; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (netpbm, libjpeg-turbo-progs)" >&2; exit 1; }
done
have_convert=0
command -v convert >/dev/null && have_convert=1
[ -x "$bench" ] || { echo "build first: $bench is missing" >&2; exit 1; }
[ -f "$photos/dragonfly.jpg" ] || { echo "no dragonfly.jpg in $photos" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
djpeg -pnm "$photos/dragonfly.jpg" | pnmscale 1.3333 >"$work/24mp.ppm" 2>/dev/null
pnmtopng "$work/24mp.ppm" >"$work/24mp.png" 2>/dev/null
pamtotiff -flate -predictor=2 "$work/24mp.ppm" >"$work/24mp-deflate.tif" 2>/dev/null
pamtotiff -lzw "$work/24mp.ppm" >"$work/24mp-lzw.tif" 2>/dev/null
rm "$work/24mp.ppm"
files=(24mp.png 24mp-deflate.tif 24mp-lzw.tif)

median() {
  sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
# "wall cpu" in milliseconds for one run of a command.
time_run() {
  local TIMEFORMAT='%3R %3U %3S'
  { time "$@" >/dev/null 2>&1; } 2>&1 | awk '{ printf "%.1f %.1f\n", $1 * 1000, ($2 + $3) * 1000 }'
}

declare -A ours_wall ours_cpu netpbm_wall netpbm_cpu magick_wall magick_cpu
for ((round = 1; round <= rounds; ++round)); do
  for f in "${files[@]}"; do
    if [[ $f == *.png ]]; then
      filter='^BM_OpenPng$'
      peer=(pngtopnm "$work/$f")
    else
      filter='^BM_OpenTiff$'
      peer=(tifftopnm "$work/$f")
    fi
    csv="$(QIV_BENCH_PNG="$work/24mp.png" QIV_BENCH_TIFF="$work/$f" \
      "$bench" --benchmark_filter="$filter" --benchmark_format=csv 2>/dev/null)"
    read -r wall cpu < <(awk -F, 'NR > 1 && $1 ~ /BM_Open/ { print $3, $4 }' <<<"$csv")
    ours_wall[$f]+="$wall"$'\n'
    ours_cpu[$f]+="$cpu"$'\n'
    read -r wall cpu < <(time_run "${peer[@]}")
    netpbm_wall[$f]+="$wall"$'\n'
    netpbm_cpu[$f]+="$cpu"$'\n'
    if ((have_convert)); then
      read -r wall cpu < <(time_run convert "$work/$f" ppm:/dev/null)
      magick_wall[$f]+="$wall"$'\n'
      magick_cpu[$f]+="$cpu"$'\n'
    fi
  done
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
printf '%-18s %-5s %12s %10s %6s %10s %6s\n' file time LoadPicture netpbm ratio convert ratio
for f in "${files[@]}"; do
  for kind in wall cpu; do
    declare -n a="ours_$kind" b="netpbm_$kind" c="magick_$kind"
    x="$(grep . <<<"${a[$f]}" | median)"
    y="$(grep . <<<"${b[$f]}" | median)"
    if ((have_convert)); then
      z="$(grep . <<<"${c[$f]}" | median)"
      printf '%-18s %-5s %9.1f ms %7.1f ms %6s %7.1f ms %6s\n' "$f" "$kind" "$x" "$y" \
        "$(ratio "$x" "$y")" "$z" "$(ratio "$x" "$z")"
    else
      printf '%-18s %-5s %9.1f ms %7.1f ms %6s\n' "$f" "$kind" "$x" "$y" "$(ratio "$x" "$y")"
    fi
    unset -n a b c
  done
done
echo "A ratio below 1 means LoadPicture is the faster."
