#!/usr/bin/env bash
# Times LoadPicture against djpeg on the same JPEG files in the same run:
# dragonfly.jpg (13 MP) and the 24-MP picture that qiv_bench makes from it.
#
# Each round runs the benchmark once (its mean over several iterations) and
# djpeg three times on each file; the figures are medians over all of them.
# Both wall-clock and CPU time (user + system) are shown: on a shared
# machine the wall clock also counts the time other programs held the cores.
# djpeg's figures include starting the process and writing its PPM output
# to /dev/null; LoadPicture's include the 24-bit bitmap it fills.
#
# Usage: bench/compare_djpeg.sh [rounds]      (default 7)
# BUILD_DIR chooses the build folder, QIV_PHOTOS_DIR the photographs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bench="$root/${BUILD_DIR:-build}/bench/qiv_bench"
photos="${QIV_PHOTOS_DIR:-$root/../shared/photos}"
rounds="${1:-7}"

command -v djpeg >/dev/null || { echo "djpeg is missing (libjpeg-turbo-progs)" >&2; exit 1; }
[ -x "$bench" ] || { echo "build first: $bench is missing" >&2; exit 1; }
[ -f "$photos/dragonfly.jpg" ] || { echo "no dragonfly.jpg in $photos" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export QIV_BENCH_WORK_DIR="$work" # the benchmark leaves its 24-MP picture here
declare -A file=([13]="$photos/dragonfly.jpg" [24]="$work/dragonfly-24mp.jpg")

# Median of the numbers on standard input, one a line.
median() {
  sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# "wall cpu" in milliseconds for one djpeg run.
time_djpeg() {
  local TIMEFORMAT='%3R %3U %3S'
  { time djpeg -pnm -outfile /dev/null "$1" 2>/dev/null; } 2>&1 |
    awk '{ printf "%.1f %.1f\n", $1 * 1000, ($2 + $3) * 1000 }'
}

declare -A ours_wall ours_cpu their_wall their_cpu
for ((round = 1; round <= rounds; ++round)); do
  csv="$("$bench" --benchmark_filter='^BM_LoadPicture/' --benchmark_format=csv 2>/dev/null)"
  for mp in 13 24; do
    read -r wall cpu < <(awk -F, -v name="\"BM_LoadPicture/MP:$mp\"" \
      '$1 == name { print $3, $4 }' <<<"$csv")
    ours_wall[$mp]+="$wall"$'\n'
    ours_cpu[$mp]+="$cpu"$'\n'
    for ((i = 0; i < 3; ++i)); do
      read -r wall cpu < <(time_djpeg "${file[$mp]}")
      their_wall[$mp]+="$wall"$'\n'
      their_cpu[$mp]+="$cpu"$'\n'
    done
  done
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
printf '%-27s %-9s %12s %10s %7s\n' "picture" "time" "LoadPicture" "djpeg" "ratio"
for mp in 13 24; do
  name="$(basename "${file[$mp]}") ($mp MP)"
  for kind in wall cpu; do
    declare -n a="ours_$kind" b="their_$kind"
    x="$(grep . <<<"${a[$mp]}" | median)"
    y="$(grep . <<<"${b[$mp]}" | median)"
    printf '%-27s %-9s %9.1f ms %7.1f ms %7s\n' "$name" "$kind" "$x" "$y" "$(ratio "$x" "$y")"
    unset -n a b
  done
done
echo "Target: LoadPicture within 10 % of djpeg (ratio at most 1.10)."
