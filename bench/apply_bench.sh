#!/usr/bin/env bash
# Times qivcolor-apply against the application's own road for one picture
# (open, Render, save as JPEG 90) on a 24-megapixel photograph, and on a
# batch of 20 pictures run one process after the other and two at a time.
#
#   bench/apply_bench.sh            RUNS=7 bench/apply_bench.sh
#
# Needs a Release build (./scripts/build.sh) and ImageMagick's convert to
# enlarge dragonfly.jpg. Prints medians of RUNS runs of wall-clock time.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/${BUILD_DIR:-build}"
apply="$build/src/apply/qivcolor-apply"
bench="$build/bench/qiv_bench"
photos="${QIV_PHOTOS_DIR:-$root/../shared/photos}"
runs=${RUNS:-5}

for tool in "$apply" "$bench"; do
  [ -x "$tool" ] || { echo "missing $tool: run ./scripts/build.sh first" >&2; exit 1; }
done
command -v convert >/dev/null || { echo "ImageMagick's convert is needed" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A correction as a user makes one: gammas, the five built-in colours and ten
# pairs spread over the cube.
printf 'Gamma=1.1 1 0.9\r\n' >"$work/look.qvp"
cat >>"$work/look.qvp" <<'QVP'
0 0 0 -> 0 0 0
255 0 0 -> 255 0 0
0 255 0 -> 0 255 0
0 0 255 -> 0 0 255
255 255 255 -> 255 255 255
180 130 110 -> 196 134 104
60 90 160 -> 48 96 180
90 140 60 -> 104 148 50
200 200 190 -> 206 204 188
40 40 50 -> 36 38 52
150 60 70 -> 162 58 64
110 180 200 -> 100 186 214
128 128 128 -> 130 128 124
220 170 60 -> 232 168 48
70 110 90 -> 64 118 92
QVP

# 5632 x 4224 = 23.8 megapixels, the enlargement the other benchmarks use.
convert "$photos/dragonfly.jpg" -filter Triangle -resize 5632x4224! -quality 92 "$work/big.jpg"

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Median wall time in seconds of running "$@" RUNS times.
time_median() {
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" 'BEGIN { print e - s }'
  done | median
}

echo "24-megapixel picture (5632 x 4224), 15 colours, JPEG quality 90, $runs runs"
mkdir -p "$work/out"
cli=$(time_median "$apply" -q -f -d "$work/look.qvp" "$work/big.jpg" -o "$work/out")
printf '  qivcolor-apply, whole process:          %6.3f s\n' "$cli"
app=$(QIV_APPLY_PICTURE="$work/big.jpg" QIV_APPLY_DEFINITION="$work/look.qvp" \
  "$bench" --benchmark_filter='BM_ApplicationRoad' --benchmark_repetitions="$runs" \
  --benchmark_format=csv 2>/dev/null |
  awk -F, '/_median"?,/ { print $3 / 1000 }')
printf '  application road (open, Render, save):  %6.3f s\n' "$app"
awk -v a="$cli" -v b="$app" 'BEGIN { printf "  ratio qivcolor-apply / application:     %6.3f\n", a / b }'

echo "Batch of 20 pictures (the four photographs five times each, 101 megapixels)"
i=0
for copy in 1 2 3 4 5; do
  for photo in "$photos"/*.jpg; do
    i=$((i + 1))
    cp "$photo" "$work/p$(printf %02d "$i")-$(basename "$photo")"
  done
done
ls "$work"/p*.jpg >"$work/list"
one=$(time_median "$apply" -q -f -d "$work/look.qvp" -o "$work/out" $(cat "$work/list"))
printf '  one process, pictures in turn:          %6.3f s\n' "$one"
two=$(time_median sh -c "xargs -P2 -n1 '$apply' -q -f -d '$work/look.qvp' -o '$work/out' <'$work/list'")
printf '  xargs -P2, one process per picture:     %6.3f s\n' "$two"
awk -v a="$one" -v b="$two" 'BEGIN { printf "  speed-up of two at a time:              %6.2f\n", a / b }'
