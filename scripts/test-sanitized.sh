#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in a
# build folder of its own (Debug at -O1, no benchmarks) and runs every test
# but the long ones.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
build_dir=${SANITIZE_BUILD_DIR:-build-sanitize}
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
    -DQIV_SANITIZE=ON -DQIV_BUILD_BENCH=OFF
fi
cmake --build "$build_dir" --parallel
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_stack_use_after_return=1}
LSAN_OPTIONS=suppressions=$(pwd)/scripts/lsan-suppressions.txt
export LSAN_OPTIONS
# The whole-cube comparisons (label long) run in the plain suite; here they
# would only take minutes to go through paths the short tests already cover.
ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)" -LE long
