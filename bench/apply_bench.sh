#!/usr/bin/env bash
# Times qivcolor-apply against the application's own road for one picture
# (open, Render, save as JPEG 90) on a 24-megapixel photograph, and on a
# batch of 20 pictures run one process after the other and two at a time.
#
#   bench/apply_bench.sh            RUNS=7 bench/apply_bench.sh
#
# Needs a Release build (./scripts/build.sh) and ImageMagick's convert to
# enlarge dragonfly.jpg. Prints medians of RUNS runs, wall-clock and processor
# time.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/bench/common.sh"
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

# A correction as a user makes one (bench/look.qvp): gammas, the five
# built-in colours and ten pairs spread over the cube.
cp "$root/bench/look.qvp" "$work/look.qvp"

# 5632 x 4224 = 23.8 megapixels, the enlargement the other benchmarks use.
convert "$photos/dragonfly.jpg" -filter Triangle -resize 5632x4224! -quality 92 "$work/big.jpg"


# Runs "$@" RUNS times; prints the median wall time and the median processor
# time (user + system, every thread and child) in seconds. On a shared
# machine the processor time is the steadier of the two.
time_median() {
  local log="$work/times"
  : >"$log"
  for _ in $(seq "$runs"); do
    /usr/bin/time -a -o "$log" -f '%e %U %S' "$@" >/dev/null
  done
  echo "$(awk '{ print $1 }' "$log" | median) $(awk '{ print $2 + $3 }' "$log" | median)"
}

show() { printf '  %-40s %7.3f s wall %7.3f s processor\n' "$1" "$2" "$3"; }

echo "24-megapixel picture (5632 x 4224), 15 colours, JPEG quality 90, medians of $runs runs"
mkdir -p "$work/out"
read -r cli_wall cli_cpu < <(time_median "$apply" -q -f -d "$work/look.qvp" "$work/big.jpg" -o "$work/out")
show "qivcolor-apply, whole process:" "$cli_wall" "$cli_cpu"
read -r app_wall app_cpu < <(QIV_APPLY_PICTURE="$work/big.jpg" QIV_APPLY_DEFINITION="$work/look.qvp" \
  "$bench" --benchmark_filter='BM_ApplicationRoad' --benchmark_repetitions="$runs" \
  --benchmark_format=csv 2>/dev/null |
  awk -F, '/_median"?,/ { print $3 / 1000, $4 / 1000 }')
show "application road (open, Render, save):" "$app_wall" "$app_cpu"
awk -v a="$cli_wall" -v b="$app_wall" -v c="$cli_cpu" -v d="$app_cpu" \
  'BEGIN { printf "  qivcolor-apply / application:            %7.3f wall    %7.3f processor\n", a / b, c / d }'

echo "Batch of 20 pictures (the four photographs five times each, 101 megapixels)"
copy_batch_of_20 "$photos" "$work"
ls "$work"/p*.jpg >"$work/list"
read -r one_wall one_cpu < <(time_median "$apply" -q -f -d "$work/look.qvp" -o "$work/out" $(cat "$work/list"))
show "one process, pictures in turn:" "$one_wall" "$one_cpu"
read -r two_wall two_cpu < <(time_median sh -c "xargs -P2 -n1 '$apply' -q -f -d '$work/look.qvp' -o '$work/out' <'$work/list'")
show "xargs -P2, one process per picture:" "$two_wall" "$two_cpu"
awk -v a="$one_wall" -v b="$two_wall" 'BEGIN { printf "  speed-up of two at a time (wall):        %7.2f\n", a / b }'
echo "  load average at the end: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
