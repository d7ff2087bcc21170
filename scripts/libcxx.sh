#!/usr/bin/env bash
# Builds everything with clang and libc++ (the standard library of macOS) in build-libcxx/ and runs the unit
# tests, so that nothing comes to depend on libstdc++'s behaviour. GoogleTest and simdjson are compiled from
# their sources: Debian's binaries are built against libstdc++.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --libcxx

cmake -S src-tauri -B build-libcxx -DCMAKE_BUILD_TYPE=Release -DDEPENDENCIES_FROM_SOURCE=ON \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS=-stdlib=libc++ >/dev/null
cmake --build build-libcxx -j"$(nproc)" >/dev/null
(cd build-libcxx && ctest --output-on-failure -j"$(nproc)")
