#!/usr/bin/env bash
# Peak memory of the 8-bit render of the 24-MP picture with 15 control
# colours, against its budget: the input picture, the output picture and
# 64 MiB more. The peak is the whole benchmark process's, so the figure beyond
# the two pictures also holds the process itself (libraries, stacks).
set -euo pipefail
cd "$(dirname "$0")/.."
bench=${BUILD_DIR:-build}/bench/qiv_bench
picture_bytes=$((6000 * 4000 * 3))

peak_kib() {
  /usr/bin/time -v "$bench" --benchmark_filter="$1" "${@:2}" 2>&1 >/dev/null |
    awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}'
}

idle=$(peak_kib 'no benchmark matches this')
render=$(peak_kib 'BM_Render8Bits24MP/10/' --benchmark_min_time=1)
awk -v idle="$idle" -v peak="$render" -v pic="$picture_bytes" 'BEGIN {
  mib = 1024 * 1024
  printf "process without a render:   %7.1f MiB\n", idle / 1024
  printf "peak with a 24-MP render:   %7.1f MiB\n", peak / 1024
  printf "input + output pictures:    %7.1f MiB\n", 2 * pic / mib
  printf "beyond the two pictures:    %7.1f MiB (budget 64 MiB)\n", peak / 1024 - 2 * pic / mib
}'
