#!/usr/bin/env bash
# Builds the reader's fuzz target in build-fuzz/ and runs it for the given seconds (default 30), then replays
# every input of the grown corpus that the lint accepts through the published schema with Ajv.
# Seeds are the events and sync documents of tests/fixtures/protocol-events.json; the dictionary is written from the descriptor
# tables. New inputs that reach new code go to build-fuzz/corpus/. A crash leaves its input in build-fuzz/ as
# crash-<hash>; to rerun it:
#   build-fuzz/fuzz/chat_protocol_reader_fuzzer build-fuzz/crash-<hash>
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"

bash scripts/deps.sh --npm

cmake -S src-tauri -B build-fuzz -DBUILD_FUZZERS=ON -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target chat_protocol_reader_fuzzer write_dictionary accepted_inputs >/dev/null

mkdir -p build-fuzz/corpus build-fuzz/seeds
build-fuzz/fuzz/write_dictionary > build-fuzz/protocol.dict
node -e '
  const corpus = JSON.parse(require("fs").readFileSync("tests/fixtures/protocol-events.json", "utf8"));
  const seeds = [...corpus.accepted, ...corpus.refused, ...corpus.syncResults, ...corpus.syncRequests,
                 ...corpus.refusedSyncResults.slice(0, 8)];
  seeds.forEach((seed, i) => require("fs").writeFileSync(`build-fuzz/seeds/${i}.json`, JSON.stringify(seed)));
'

cd build-fuzz
./fuzz/chat_protocol_reader_fuzzer -max_total_time="$seconds" -max_len=65536 -print_final_stats=1 \
  -dict=protocol.dict corpus seeds
cd ..

find build-fuzz/corpus build-fuzz/seeds -type f -print0 | xargs -0 -r build-fuzz/fuzz/accepted_inputs |
  node scripts/replay_fuzz_corpus.mjs
