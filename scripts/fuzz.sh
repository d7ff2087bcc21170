#!/usr/bin/env bash
# Builds the reader's fuzz target in build-fuzz/ and runs it for the given seconds (default 30).
# New inputs that reach new code go to build-fuzz/corpus/; the seeds in src-tauri/fuzz/corpus/ stay unchanged.
# A crash leaves its input in build-fuzz/ as crash-<hash>; to rerun it:
#   build-fuzz/fuzz/chat_protocol_reader_fuzzer build-fuzz/crash-<hash>
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"

bash scripts/deps.sh

cmake -S src-tauri -B build-fuzz -DBUILD_FUZZERS=ON -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target chat_protocol_reader_fuzzer >/dev/null

mkdir -p build-fuzz/corpus
cd build-fuzz
./fuzz/chat_protocol_reader_fuzzer -max_total_time="$seconds" -max_len=65536 -print_final_stats=1 \
  corpus ../src-tauri/fuzz/corpus
