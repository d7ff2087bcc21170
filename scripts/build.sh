#!/usr/bin/env bash
# Builds the given targets in build/, or everything when none is named. Says what it does, and shows the build's
# progress, on standard error. A new build/ builds with Ninja when it is installed (it schedules two cores
# better than make), else with make; an existing one keeps the tool it was configured with.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
generator=()
if [ ! -f build/CMakeCache.txt ] && command -v ninja >/dev/null; then
  generator=(-G Ninja)
fi
echo "==> configuring build/ (CMake, Release)" >&2
cmake -S src-tauri -B build "${generator[@]}" -DCMAKE_BUILD_TYPE=Release >/dev/null
echo "==> building ${*:-everything} in build/" >&2
cmake --build build -j"$(nproc)" ${1:+--target "$@"} >&2
