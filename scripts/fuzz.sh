#!/usr/bin/env bash
# Fuzzes one reader with clang's libFuzzer for a given time:
#   ./scripts/fuzz.sh TARGET SECONDS [LIBFUZZER OPTIONS...]
# TARGET is a folder of fuzz/corpus: jpeg, bmp, png, tiff, qvp, metadata,
# jpegheader or rows; further options go to libFuzzer as they are.
# Installs clang and its runtime when missing (only this script needs them),
# builds the fuzzers under AddressSanitizer and UndefinedBehaviorSanitizer in
# their own build folder, and runs TARGET from the committed corpus
# fuzz/corpus/TARGET. New inputs go to a working corpus in the build folder;
# crashes, timeouts and out-of-memory inputs to build-fuzz/findings/TARGET.
# Copy a finding into fuzz/corpus/TARGET once it is fixed: the replay tests
# then run it on every build.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 2 ]; then
  echo "usage: $0 TARGET SECONDS [LIBFUZZER OPTIONS...]   (TARGET: a folder of fuzz/corpus)" >&2
  exit 2
fi
target=$1
seconds=$2
shift 2
[ -d "fuzz/corpus/$target" ] || { echo "unknown target: $target" >&2; exit 2; }

./scripts/setup.sh
missing=()
for p in clang libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  echo "Installing: ${missing[*]}"
  "${as_root[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

build_dir=$(pwd)/${FUZZ_BUILD_DIR:-build-fuzz}
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
    -DQIV_SANITIZE=ON -DQIV_FUZZ=ON -DQIV_BUILD_TESTS=OFF -DQIV_BUILD_BENCH=OFF
fi
cmake --build "$build_dir" --target "qiv_fuzz_$target"

corpus=$build_dir/corpus/$target
findings=$build_dir/findings/$target
logs=$build_dir/logs/$target
mkdir -p "$corpus" "$findings" "$logs"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# libFuzzer runs the one job in a child process that logs to fuzz-0.log in
# the current folder; the log's last lines give the executions and coverage.
cd "$logs"
status=0
"$build_dir/fuzz/qiv_fuzz_$target" "$corpus" "$OLDPWD/fuzz/corpus/$target" \
  -artifact_prefix="$findings/" -max_total_time="$seconds" \
  -jobs=1 -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 "$@" >/dev/null 2>&1 || status=$?
if [ $status -eq 0 ]; then
  grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)|^Done |^stat::' fuzz-0.log
else
  tail -n 60 fuzz-0.log
fi
echo "findings in $findings:"
ls -l "$findings"
exit $status
