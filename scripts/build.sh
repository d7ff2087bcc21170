#!/usr/bin/env bash
# Builds the generator (and the tests) in build/. Says what it does, and shows the build's progress, on
# standard error.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
echo "==> configuring build/ (CMake, Release)" >&2
cmake -S src-tauri -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
echo "==> building in build/" >&2
cmake --build build -j"$(nproc)" >&2
