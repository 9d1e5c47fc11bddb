#!/usr/bin/env bash
# Installs what is missing, checks that the includes of src/ keep their
# layers, builds, and runs every test (GUI tests use Qt's offscreen platform,
# so no display is needed).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/check-layers.sh
./scripts/setup.sh
./scripts/build.sh
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure --parallel "$(nproc)"
