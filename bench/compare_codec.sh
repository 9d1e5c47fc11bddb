#!/usr/bin/env bash
# Correction at the speed of the codec: times, in the same run and taking
# turns, what qivcolor-apply costs against what merely decoding and encoding
# costs, and prints ratios.
#
#   1. JPEG -> corrected JPEG (15 colours, quality 90) on a 20.4-megapixel
#      photograph against `djpeg | cjpeg -quality 90` on the same file, both
#      whole processes; and the peak memory against input + output + 64 MiB.
#   2. The spline kernel per evaluation (one control colour against one
#      picture colour) against one call of the C library's logl.
#   3. A batch of 20 pictures (the four photographs five times each) in one
#      process, against djpeg | cjpeg on each in turn and, when BASELINE names
#      an older qivcolor-apply, against that program on the same batch.
#
#   bench/compare_codec.sh [rounds]       (default 7)
#   BASELINE=/path/to/old/qivcolor-apply bench/compare_codec.sh
#
# Needs a Release build (./scripts/build.sh), libjpeg-turbo-progs and
# ImageMagick. Medians over the rounds; wall clock and processor time (user +
# system, all threads and both ends of the pipe). On a shared machine the
# processor time is the steadier figure.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/bench/common.sh"
build="$root/${BUILD_DIR:-build}"
apply="$build/src/apply/qivcolor-apply"
bench="$build/bench/qiv_bench"
photos="${QIV_PHOTOS_DIR:-$root/../shared/photos}"
rounds="${1:-7}"
baseline="${BASELINE:-}"

for tool in "$apply" "$bench"; do
  [ -x "$tool" ] || { echo "missing $tool: run ./scripts/build.sh first" >&2; exit 1; }
done
for tool in djpeg cjpeg convert; do
  command -v "$tool" >/dev/null || { echo "$tool is needed (libjpeg-turbo-progs, imagemagick)" >&2; exit 1; }
done
[ -z "$baseline" ] || [ -x "$baseline" ] || { echo "BASELINE is not a program: $baseline" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A correction as a user makes one (bench/look.qvp): gammas, the five
# built-in colours and ten pairs spread over the cube.
cp "$root/bench/look.qvp" "$work/look.qvp"

# 5530 x 3690 = 20.4 megapixels with 4:2:0 chroma, as a camera writes it, so
# that both sides encode the same sampling.
width=5530
height=3690
convert "$photos/dragonfly.jpg" -filter Triangle -resize "${width}x${height}!" \
  -sampling-factor 2x2 -quality 92 "$work/photo.jpg"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

# Appends "wall user system peak-KiB" of one run of "$@" to the file $log;
# the wall clock to the millisecond (time's own is to the hundredth).
log=""
timed() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -o "$log.one" -f '%U %S %M' "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000000 )) $(cat "$log.one")" |
    awk '{ printf "%.3f %s %s %s\n", $1 / 1000, $2, $3, $4 }' >>"$log"
}
column() { awk -v c="$2" '{ print (c == 2) ? $2 + $3 : $c }' "$1" | median; }

mkdir -p "$work/out" "$work/baseout"
for name in ours pipe base batch batchpipe batchbase; do : >"$work/$name"; done

copy_batch_of_20 "$photos" "$work"
batch=("$work"/p*.jpg)
# Each picture re-encoded with its own chroma sampling, as qivcolor-apply
# keeps it.
for p in "${batch[@]}"; do
  printf 'djpeg "%s" | cjpeg -quality 90 -sample %s >"%s"\n' "$p" \
    "$(identify -format '%[jpeg:sampling-factor]' "$p")" "$work/pipe.jpg"
done >"$work/batchpipe.sh"

echo "Rounds: $rounds, taking turns; medians."
for ((round = 1; round <= rounds; ++round)); do
  log="$work/ours" timed "$apply" -q -f -d "$work/look.qvp" "$work/photo.jpg" -o "$work/out"
  log="$work/pipe" timed sh -c "djpeg '$work/photo.jpg' | cjpeg -quality 90 >'$work/pipe.jpg'"
  if [ -n "$baseline" ]; then
    log="$work/base" timed "$baseline" -q -f -d "$work/look.qvp" "$work/photo.jpg" -o "$work/baseout"
  fi
  log="$work/batch" timed "$apply" -q -f -d "$work/look.qvp" "${batch[@]}" -o "$work/out"
  log="$work/batchpipe" timed sh "$work/batchpipe.sh"
  if [ -n "$baseline" ]; then
    log="$work/batchbase" timed "$baseline" -q -f -d "$work/look.qvp" "${batch[@]}" -o "$work/baseout"
  fi
done

if [ -n "$baseline" ]; then
  cmp -s "$work/out/photo.jpg" "$work/baseout/photo.jpg" && same="byte-identical" || same="DIFFERENT"
  echo "Output against BASELINE's: $same"
fi

row() { # label, ours-file, theirs-file
  local ow oc tw tc
  ow="$(column "$2" 1)"; oc="$(column "$2" 2)"; tw="$(column "$3" 1)"; tc="$(column "$3" 2)"
  printf '%-52s %7.3f s %7.3f s %7s   %7.3f s %7.3f s %7s\n' "$1" "$ow" "$tw" "$(ratio "$ow" "$tw")" \
    "$oc" "$tc" "$(ratio "$oc" "$tc")"
}
printf '%-52s %9s %9s %7s   %9s %9s %7s\n' "" "wall" "" "ratio" "processor" "" "ratio"
row "20.4 MP JPEG -> JPEG: qivcolor-apply / djpeg|cjpeg" "$work/ours" "$work/pipe"
[ -z "$baseline" ] || row "20.4 MP JPEG -> JPEG: qivcolor-apply / BASELINE" "$work/ours" "$work/base"
row "20 pictures, one process / djpeg|cjpeg each" "$work/batch" "$work/batchpipe"
[ -z "$baseline" ] || row "20 pictures, one process / BASELINE" "$work/batch" "$work/batchbase"
echo "Goal: JPEG -> JPEG at most 1.25 x djpeg|cjpeg."

peak="$(column "$work/ours" 4)"
budget=$(( (2 * 3 * width * height) / 1024 + 64 * 1024 ))
printf 'Peak memory of qivcolor-apply: %d MiB; input + output + 64 MiB: %d MiB (ratio %s)\n' \
  $((peak / 1024)) $((budget / 1024)) "$(ratio "$peak" "$budget")"
if [ -n "$baseline" ]; then
  printf 'Peak memory of BASELINE: %d MiB\n' $(( $(column "$work/base" 4) / 1024 ))
fi

# The kernel: Google Benchmark's time per item of each, in the same process
# run, alternating by repetition.
csv="$("$bench" --benchmark_filter='BM_FastKernelPerEvaluation|BM_ExactKernelPerEvaluation|BM_LoglCall' \
  --benchmark_repetitions="$rounds" --benchmark_enable_random_interleaving=true \
  --benchmark_format=csv 2>/dev/null)"
header="$(head -1 <<<"$(grep '^name' <<<"$csv")")"
items_col="$(awk -F, '{ for (i = 1; i <= NF; ++i) if ($i == "items_per_second") print i }' <<<"$header")"
ns() { awk -F, -v n="$1" -v c="$items_col" 'index($1, n) && index($1, "_median") { print 1e9 / $c; exit }' <<<"$csv"; }
fast="$(ns BM_FastKernelPerEvaluation)"
exact="$(ns BM_ExactKernelPerEvaluation)"
logl="$(ns BM_LoglCall)"
printf 'Kernel per evaluation: fast %.2f ns, exact %.2f ns, one logl %.2f ns\n' "$fast" "$exact" "$logl"
printf 'Kernel / logl: fast %s, exact %s (goal: fast at most 0.5)\n' "$(ratio "$fast" "$logl")" "$(ratio "$exact" "$logl")"
echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
